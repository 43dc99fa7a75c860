// The polling thread's step for an account whose trade server does not push: its status polls.
#include "relay/accounts/AccountRelay.h"

namespace kx::relay {

uint32_t AccountRelay::PollAccount(AccountSession& a, uint64_t now) {
  RunPolls(a.index, now);
  platform::Lock g(st_.ordersLock);
  return a.tracker.NextDue(now);
}

}  // namespace kx::relay
