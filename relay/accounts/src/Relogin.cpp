// The polling thread's pass: accounts whose links dropped are logged in again, and the
// accounts whose trade servers do not push are polled.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/AccountTexts.h"
#include "relay/accounts/UpkeepTexts.h"

namespace kx::relay {

namespace {
constexpr uint32_t kNothingDue = 0xFFFFFFFFu;
}

uint32_t AccountRelay::PollPass() {
  try {
    return PollStep();
  } catch (const std::exception& e) {
    // The pass is tried again soon; the thread never ends for one failure.
    port_.Log(std::string(acct_text::kHandleError) + "poll] " + e.what());
  }
  return opts_.pollIdleMs;
}

uint32_t AccountRelay::PollStep() {
  const uint64_t now = clock_.Ticks();
  uint32_t due = kNothingDue;
  std::vector<AccountSession*> polled;
  {
    platform::Lock g(st_.mainLock);
    for (auto& ap : st_.accounts) {
      AccountSession& a = *ap;
      const int s = a.state.load();
      if (s == kAcctNoLink) due = std::min(due, Relogin(a, now));
      else if (s == kAcctLoggedIn && a.polled) polled.push_back(&a);
    }
  }
  // Polls run under the orders lock, never under the main lock.
  for (AccountSession* a : polled) due = std::min(due, PollAccount(*a, now));
  for (auto& ap : st_.accounts) due = std::min(due, ExpireLost(*ap, now));
  return due;
}

uint32_t AccountRelay::Relogin(AccountSession& a, uint64_t now) {
  // Main lock held: a client that leaves clears reloginAllowed under the same lock, so no
  // automatic login can be queued after its departure.
  if (!st_.client.valid() || !a.reloginAllowed || a.cfg.futuresType < 1) return kNothingDue;
  // One second after a drop, then twice as long after each automatic login that failed.
  // An automatic login still marked under way when its link is gone has failed.
  const int doublings = std::min(a.reloginFailures + (a.reloginUnderWay ? 1 : 0), 16);
  const uint64_t wait = std::min<uint64_t>(static_cast<uint64_t>(opts_.reloginAfterMs) << doublings, opts_.reloginMaxMs);
  const uint64_t since = now - a.disconnectTime.load();
  if (since <= wait) return static_cast<uint32_t>(wait - since + 1);
  int expect = kAcctNoLink;
  if (!a.state.compare_exchange_strong(expect, kAcctLoginQueued)) return kNothingDue;
  a.disconnectTime = now;
  if (a.reloginUnderWay) ++a.reloginFailures;  // the previous automatic login never logged in
  a.reloginUnderWay = true;
  a.answered = false;  // the login's follow-up steps (trade type "3") complete it again
  AccountRequest login{"10100", LoginBody(a), true, true};
  login.gen = a.gen.load();  // the same client session: its link's last answers still count
  Enqueue(a, std::move(login));
  port_.Log(std::string(upkeep_text::kRelogin) + a.cfg.account);
  return kNothingDue;
}

}  // namespace kx::relay
