// The account side's use of the order tracker: orders routed, answers and pushes, status and
// fill poll answers, and the periodic polls, each under the orders lock.
#include <algorithm>
#include <string>

#include "relay/accounts/AccountRelay.h"

namespace kx::relay {

namespace {
std::string Str(std::string_view v) { return std::string(v); }
}  // namespace

PollContext AccountRelay::PollContextOf(const AccountSession& a) const {
  return PollContext{a.cfg.account, a.cfg.password, platform::FormatDay(clock_.Local())};
}

void AccountRelay::ApplyTracking(AccountSession& a, const TrackerOut& out, bool wakePolls) {
  // The tracker's state moved: the polling thread looks at the account's next poll at once.
  // Never from the polling thread's own pass, which would then wake itself without end.
  if (wakePolls) WakePoll();
  for (const std::string& line : out.log) port_.Log(line);
  for (const TrackerPoll& p : out.polls) {
    AccountRequest r{p.type, p.body};
    r.own = true;  // a poll that cannot go out is tried again, never answered to the client
    Enqueue(a, std::move(r));
  }
  if (out.pushes.empty()) return;
  const std::string client = ClientName();
  for (const TrackerPush& push : out.pushes) {
    fix::FixPacket p;
    fix::BeginReply(p, push.type, push.ok, client, push.text, push.code, port_.Now());
    fix::AddField(p, "10001", client);
    for (const auto& [tag, value] : push.fields) fix::AddField(p, tag, value);
    fix::AddField(p, "10285", a.cfg.account);
    if (fix::FinishMessage(p)) ToClient(p);
  }
}

void AccountRelay::TrackRouted(AccountSession& a, const fix::FixPacket& msg, std::string_view code) {
  if (static_cast<Tracking>(a.tracking.load()) == Tracking::kNone) return;
  auto f = [&](std::string_view tag) { return Str(fix::GetField(msg, tag)); };
  TrackedOrder o;
  o.exchange = f("10030");
  o.tradingCode = Str(code.substr(0, 10));
  o.contract = f("10035").substr(0, 80);
  o.direction = f("10038").substr(0, 1);
  o.openClose = f("10039").substr(0, 1);
  o.hedge = f("10036");
  o.volume = std::max(0, fix::GetFieldInt(fix::GetField(msg, "10057")));
  o.price = f("10058").substr(0, 24);
  o.ref = f("10067").substr(0, 20);
  a.tracker.Routed(std::move(o), clock_.Ticks());
}

void AccountRelay::TrackAnswer(AccountSession& a, const fix::FixPacket& m, std::string_view type) {
  const Tracking mode = static_cast<Tracking>(a.tracking.load());
  if (mode == Tracking::kNone) return;
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  if (type == "11750") {
    a.tracker.OrderAnswer(fix::View(m), mode, PollContextOf(a), clock_.Ticks(), &out);
  } else if (type == "13750") {
    if (mode == Tracking::kPolled) a.tracker.CancelAnswer(fix::View(m), PollContextOf(a), clock_.Ticks(), &out);
  } else if (mode == Tracking::kPushed && (type == "16850" || type == "11850" || type == "11950")) {
    a.tracker.Push(fix::View(m), &out);
  }
  ApplyTracking(a, out);
}

void AccountRelay::TrackPoll(AccountSession& a, const fix::FixPacket& m, bool fills) {
  if (static_cast<Tracking>(a.tracking.load()) != Tracking::kPolled) return;
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  if (fills) a.tracker.FillPollAnswer(fix::View(m), &out);
  else a.tracker.StatusPollAnswer(fix::View(m), clock_.Ticks(), &out);
  ApplyTracking(a, out);
}

void AccountRelay::AdjustPosition(AccountSession& a, Row& row) {
  // Positions lock held; the orders lock may be taken after it.
  if (static_cast<Tracking>(a.tracking.load()) == Tracking::kNone) return;
  auto at = [&](std::string_view tag) -> std::string& {
    for (auto& [t, v] : row)
      if (t == tag) return v;
    row.emplace_back(Str(tag), std::string());
    return row.back().second;
  };
  if (at("10030") != "0") return;
  int pending;
  {
    platform::Lock g(st_.ordersLock);
    pending = a.tracker.OpenCloseToday(at("10030"), at("10035"), at("10038"));
  }
  const int held = std::max(0, fix::GetFieldInt(at("10090")));
  at("10088") = std::to_string(held + pending);
}

void AccountRelay::RunPolls(int i, uint64_t now) {
  if (i < 0 || i >= static_cast<int>(st_.accounts.size())) return;
  AccountSession& a = *st_.accounts[static_cast<size_t>(i)];
  if (a.state.load() != kAcctLoggedIn || static_cast<Tracking>(a.tracking.load()) != Tracking::kPolled) return;
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  a.tracker.RunPolls(PollContextOf(a), now, &out);
  ApplyTracking(a, out, false);
}

}  // namespace kx::relay
