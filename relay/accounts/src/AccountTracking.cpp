// The account side's use of the order tracker: orders routed, answers and pushes, status and
// fill poll answers, and the periodic polls, each under the orders lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/MaxVolume.h"
#include "relay/accounts/TrackingTexts.h"
#include "relay/accounts/UpkeepTexts.h"

namespace kx::relay {

namespace {

// The row's value of tag, added empty when the row has none.
std::string& FieldOf(Row& row, std::string_view tag) {
  for (auto& [t, v] : row)
    if (t == tag) return v;
  row.emplace_back(std::string(tag), std::string());
  return row.back().second;
}
std::string Str(std::string_view v) { return std::string(v); }
bool HasTag(const fix::FixPacket& m, std::string_view tag) {
  const fix::MsgView v = fix::View(m);
  for (size_t i = 1; i <= v.count; ++i)
    if (v.Tag(i) == tag) return true;
  return false;
}
}  // namespace

PollContext AccountRelay::PollContextOf(const AccountSession& a) const {
  return PollContext{a.cfg.account, a.cfg.password, platform::FormatDay(clock_.Local())};
}

void AccountRelay::TrackerDay(AccountSession& a) {
  const std::string day = platform::FormatDay(clock_.Local());
  if (a.tracker.StartDay(day)) port_.Log(std::string(track_text::kNewDay) + a.cfg.account + "][" + day + "]");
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

uint64_t AccountRelay::TrackRouted(AccountSession& a, const fix::FixPacket& msg, std::string_view code) {
  // Every account's routed orders are kept until answered: an answer lost with its link is
  // settled after the re-login, whatever the account's tracking.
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
  TrackerDay(a);
  return a.tracker.Routed(std::move(o), clock_.Ticks());
}

void AccountRelay::TrackRecovery(AccountSession& a, const fix::FixPacket& m) {
  const Tracking mode = static_cast<Tracking>(a.tracking.load());
  TrackerOut out;
  if (fix::GetField(m, "10901") == "N") {
    a.tracker.RecoveryFailed(&out);
  } else if (HasTag(m, "10029")) {
    a.tracker.RecoveryHeader(fix::GetFieldInt(fix::GetField(m, "10029")), mode, &out);
  } else {
    a.tracker.RecoveryRow(fix::View(m), ContractForClient(a, fix::GetField(m, "10035"), fix::GetField(m, "10030")),
                          mode, &out);
  }
  ApplyTracking(a, out);
}

void AccountRelay::AskLostOrders(AccountSession& a) {
  platform::Lock g(st_.ordersLock);
  if (!a.tracker.RecoveryWanted()) return;
  const PollContext ctx = PollContextOf(a);
  const std::string id = a.tracker.RecoverySent(clock_.Ticks());
  std::string body = "10001=" + ctx.account + "\x01" "10002=" + ctx.password + "\x01" "10049=" + ctx.today +
                     "\x01" "10050=" + ctx.today + "\x01" "10908=" + id + "\x01";
  AccountRequest r{"11400", std::move(body)};
  r.own = true;
  Enqueue(a, std::move(r));
  port_.Log(std::string(track_text::kLostAsk) + " " + a.cfg.account);
}

uint32_t AccountRelay::ExpireLost(AccountSession& a, uint64_t now) {
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  TrackerDay(a);
  a.tracker.ExpireLost(now, &out);
  ApplyTracking(a, out, false);
  return a.tracker.LostDue(now);
}

void AccountRelay::TrackAnswer(AccountSession& a, const fix::FixPacket& m, std::string_view type) {
  const Tracking mode = static_cast<Tracking>(a.tracking.load());
  if (mode == Tracking::kNone && type != "11750") return;
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  TrackerDay(a);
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
  TrackerDay(a);
  if (fills) a.tracker.FillPollAnswer(fix::View(m), &out);
  else a.tracker.StatusPollAnswer(fix::View(m), clock_.Ticks(), &out);
  ApplyTracking(a, out);
}

void AccountRelay::AdjustPosition(AccountSession& a, Row& row) {
  // Positions lock held; the orders lock and the contracts lock may be taken after it.
  const auto tracking = static_cast<Tracking>(a.tracking.load());
  auto at = [&](std::string_view tag) -> std::string& { return FieldOf(row, tag); };
  if (tracking != Tracking::kNone && at("10030") == "0") {
    int pending;
    {
      platform::Lock g(st_.ordersLock);
      pending = a.tracker.OpenCloseToday(at("10030"), at("10035"), at("10038"));
    }
    const int held = std::max(0, fix::GetFieldInt(at("10090")));
    at("10088") = std::to_string(held + pending);
  }
  if (tracking == Tracking::kPolled || a.tradeType == "201") AdjustPositionPrice(row);
}

void AccountRelay::AdjustPositionPrice(Row& row) {
  auto at = [&](std::string_view tag) -> std::string& { return FieldOf(row, tag); };
  // These servers give the mark-to-market profit against the valuation price, not the average
  // price it is measured from: that price is worked back from the profit, the lots and the
  // contract size the client's contract query reported.
  // Copies, not references: adding a field to the row may move the others.
  const std::string valuationText = at("10041");
  double profit = 0, valuation = 0;
  const bool haveProfit = ParseNumber(at("10301"), &profit);
  const bool haveValuation = ParseNumber(valuationText, &valuation);
  if (!haveProfit || profit == 0) {
    if (haveValuation) at("10086") = valuationText;
    return;
  }
  const std::string contract = at("10035");
  const int size = ContractSizeOf(st_, contract);
  if (size <= 0) {
    port_.Log(std::string(upkeep_text::kNotFound) + contract);
    return;
  }
  at("10140") = std::to_string(size);
  const int lots = fix::GetFieldInt(at("10087"));
  if (lots < 1 || !haveValuation) {
    const std::string lotsText = at("10087");
    port_.Log(std::string(upkeep_text::kPositionSizeBad) + contract + "][" + lotsText + "][" + std::to_string(size) + "]");
    return;
  }
  const double perUnit = profit / (static_cast<double>(lots) * size);
  const double price = at("10038") == "1" ? valuation - perUnit : valuation + perUnit;
  if (!std::isfinite(price)) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", price);
  std::string text(buf);
  // Trailing zeros and a bare point say nothing.
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  at("10086") = text;
}

void AccountRelay::RunPolls(int i, uint64_t now) {
  if (i < 0 || i >= static_cast<int>(st_.accounts.size())) return;
  AccountSession& a = *st_.accounts[static_cast<size_t>(i)];
  if (a.state.load() != kAcctLoggedIn || static_cast<Tracking>(a.tracking.load()) != Tracking::kPolled) return;
  TrackerOut out;
  platform::Lock g(st_.ordersLock);
  TrackerDay(a);
  a.tracker.RunPolls(PollContextOf(a), now, &out);
  ApplyTracking(a, out, false);
}

}  // namespace kx::relay
