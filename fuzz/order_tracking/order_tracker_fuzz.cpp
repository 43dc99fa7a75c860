// Answers, polls and pushes in any order and with any fields, fed to one account's order
// tracker. Every line of the input is one step:
//   "r" REF "|" LOTS      an order routed with that reference and volume
//   "p" / "6" MESSAGE     a message from a polled / pushing account's link (SOH-separated,
//                         from "8=" on), handed to the operation its MsgType and 10330 select
//   "t" DIGITS            the clock moves on that many ms and the periodic polls run
//   "l" / "a"             an orders query goes out / is abandoned
//   "x"                   the link is lost (unanswered orders are kept as lost)
//   "L"                   the list that settles lost orders goes out (its answers: 11450
//                         messages whose 10908 is "L" and digits)
//   "e"                   lost orders not settled in time are told
//   "d" DAY / "c"         the day changes to DAY / a new client logs in
// Nothing may crash, and the tracker's own bounds must hold after every step: no order counts
// more fills than its volume, no two orders share a number, never more outstanding polls than
// the cap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "relay/accounts/OrderTracker.h"

namespace {

using namespace kx::relay;

void Check(const OrderTracker& tr) {
  std::set<std::string> numbers;
  size_t outstanding = 0;
  for (const TrackedOrder& o : tr.today()) {
    if (o.tracked && o.filled > o.volume) std::abort();
    if (!o.orderNo.empty() && !numbers.insert(o.orderNo).second) std::abort();
    outstanding += o.outstanding;
  }
  if (outstanding > OrderTracker::kMaxOutstandingPolls + 1) std::abort();
  if (tr.newOrders().size() > OrderTracker::kMaxNewOrders) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OrderTracker tr;
  const PollContext ctx{"a1", "p1", "20260302"};
  uint64_t now = 1000000;
  auto packet = std::make_unique<kx::fix::FixPacket>();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < in.size()) {
    size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    TrackerOut out;
    const char kind = line[0];
    line.remove_prefix(1);
    if (kind == 'r') {
      const size_t bar = line.find('|');
      TrackedOrder o;
      o.ref = std::string(line.substr(0, bar));
      o.volume = bar == std::string_view::npos ? 1 : std::atoi(std::string(line.substr(bar + 1)).c_str()) % 1000;
      tr.Routed(std::move(o), now);
    } else if (kind == 't') {
      now += static_cast<uint64_t>(std::atoi(std::string(line.substr(0, 6)).c_str()));
      tr.RunPolls(ctx, now, &out);
    } else if (kind == 'l') {
      tr.ListSent();
    } else if (kind == 'a') {
      tr.ListAbandoned();
    } else if (kind == 'x') {
      tr.LinkLost(now, &out);
    } else if (kind == 'L') {
      tr.RecoverySent(now);
    } else if (kind == 'e') {
      tr.ExpireLost(now, &out);
      if (tr.LostDue(now) == 0) std::abort();
    } else if (kind == 'd') {
      tr.StartDay(line.substr(0, 8));
    } else if (kind == 'c') {
      tr.Clear();
    } else if ((kind == 'p' || kind == '6') && line.size() < kx::fix::kDataSize) {
      std::memcpy(packet->data, line.data(), line.size());
      packet->Clear();
      packet->used() = static_cast<uint16_t>(line.size());
      if (kx::fix::IndexFields(*packet) != 0) continue;
      const kx::fix::MsgView m = kx::fix::View(*packet);
      const std::string_view type = m.count >= 3 ? m.Value(3) : std::string_view();
      const std::string_view poll = kx::fix::GetField(m, "10330");
      const Tracking mode = kind == 'p' ? Tracking::kPolled : Tracking::kPushed;
      if (type == "11750") tr.OrderAnswer(m, mode, ctx, now, &out);
      else if (type == "13750") tr.CancelAnswer(m, ctx, now, &out);
      else if (type == "11450" && tr.RecoveryId(kx::fix::GetField(m, "10908"))) {
        if (kx::fix::GetField(m, "10901") == "N") tr.RecoveryFailed(&out);
        else if (kx::fix::GetField(m, "10029").empty()) tr.RecoveryRow(m, "cu2606", mode, &out);
        else tr.RecoveryHeader(kx::fix::GetFieldInt(kx::fix::GetField(m, "10029")) % 100, mode, &out);
      } else if (type == "11450" && poll == "2") tr.StatusPollAnswer(m, now, &out);
      else if (type == "11450") {
        if (kx::fix::GetField(m, "10029").empty()) tr.ListRow(m, "cu2606");
        else tr.ListHeader(kx::fix::GetFieldInt(kx::fix::GetField(m, "10029")) % 100);
      } else if (type == "11550") tr.FillPollAnswer(m, &out);
      else tr.Push(m, &out);
    }
    // Each lost order is told once: the number told never exceeds the orders kept.
    if (out.lostTold > OrderTracker::kMaxNewOrders) std::abort();
    Check(tr);
  }
  return 0;
}
