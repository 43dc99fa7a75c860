// Order tracking for one account whose trade server does not push order events (polled
// accounts: the relay polls and synthesises the pushes) or pushes them (the relay keeps its list
// of today's orders up to date from the pushes).
//
// The tracker is pure state: no I/O, no locks, no clock of its own. Every operation takes the
// time (a tick count) and returns what is to be done in a TrackerOut: polls for the account's
// send queue, synthesised pushes for the client, log lines. The caller holds the orders lock.
//
// Bounds, so that polling cannot run away:
//  - one outstanding status poll per order: a poll is outstanding until its answer's header
//    arrives (answers on one link come in request order) or kPollLostMs passes;
//  - an order whose status did not change is polled less and less often (kFirstPollGapMs,
//    doubling up to kLongestPollGapMs); a change brings it back to the shortest gap;
//  - at most kMaxOutstandingPolls status polls per account at once; due orders go in list order;
//  - one outstanding fill poll, at most every kFillPollGapMs.
#pragma once
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/FixPacket.h"

namespace kx::relay {

// How an account's orders are followed (from its trade type at login).
enum class Tracking : int { kNone = 0, kPolled = 1, kPushed = 2 };
Tracking TrackingOf(std::string_view tradeType);

struct TrackedOrder {
  std::string exchange;     // 10030
  std::string tradingCode;  // 10040
  std::string orderNo;      // 10051
  std::string exchangeNo;   // 10062
  std::string contract;     // 10035, as the client knows it
  std::string time;         // 10208
  std::string cursor;       // 10331
  std::string direction, openClose;  // first character of 10038, 10039
  std::string hedge;        // 10036
  int volume = 0, filled = 0, remaining = 0, cancelled = 0;  // 10057, 10059, 10061, 10063
  std::string price;        // 10058 as it came
  int status = -1;          // 10053; 5 cancelled, 7 rejected, -1 unknown
  std::string ref;          // 10067 of the client's request
  uint64_t routedAt = 0;
  uint64_t seq = 0;         // this relay's number of the routed order (never reused)
  bool tracked = false;     // answered through this relay: its fills are counted here
  // Routed, its answer lost with its link: settled from the server's list after the re-login.
  bool lost = false;
  uint64_t lostAt = 0;

  // Polling state.
  bool orderPoll = false, cancelPoll = false;  // a status poll of this kind is wanted
  bool outstanding = false;                    // a poll went out and its answer has not come
  uint64_t lastPoll = 0;
  uint32_t gapMs = 0;  // wait before the next poll (grows while nothing changes)
  std::set<std::string> fillsSeen;  // 10064 of every fill counted

  int Open() const { return volume - filled - cancelled; }
};

// One poll for the account's send queue: MsgType and body fields (each ending with SOH).
struct TrackerPoll {
  std::string type;
  std::string body;
};

// One push synthesised for the client: the envelope, then the fields between "10001=" client
// and "10285=" account, which the caller adds.
struct TrackerPush {
  std::string type;
  bool ok = true;
  std::string code, text;
  std::vector<std::pair<std::string, std::string>> fields;
};

struct TrackerOut {
  std::vector<TrackerPoll> polls;
  std::vector<TrackerPush> pushes;
  std::vector<std::string> log;
  size_t lostTold = 0;  // lost orders told as unknown
};

// What a poll needs to name the account and the day.
struct PollContext {
  std::string account, password;
  std::string today;  // "%04d%02d%02d"
};

class OrderTracker {
 public:
  static constexpr uint32_t kFirstPollGapMs = 300;
  static constexpr uint32_t kLongestPollGapMs = 4800;
  static constexpr uint32_t kPollLostMs = 3000;
  static constexpr uint32_t kFillPollGapMs = 500;
  static constexpr size_t kMaxOutstandingPolls = 8;
  static constexpr size_t kMaxNewOrders = 512;
  // An order lost with its link and still not found this long after is told as unknown.
  static constexpr uint32_t kLostTellMs = 30000;
  static constexpr size_t kMaxRecoveryRows = 20000;

  // An order routed to the account (11700); only orders with a client reference can be matched.
  // Returns its number (0: not kept), which Forget takes when it never reached the link.
  uint64_t Routed(TrackedOrder o, uint64_t now);
  // The routed order seq was refused by this relay (never sent): it leaves no record.
  void Forget(uint64_t seq);

  // Answers and pushes from the account. mode: the account's tracking.
  void OrderAnswer(const fix::MsgView& m, Tracking mode, const PollContext& ctx, uint64_t now, TrackerOut* out);
  void CancelAnswer(const fix::MsgView& m, const PollContext& ctx, uint64_t now, TrackerOut* out);
  void StatusPollAnswer(const fix::MsgView& m, uint64_t now, TrackerOut* out);
  void FillPollAnswer(const fix::MsgView& m, TrackerOut* out);
  void Push(const fix::MsgView& m, TrackerOut* out);  // 16850, 11850, 11950 of pushing accounts

  // The periodic polls: status polls due, then a fill poll when some order is still open.
  void RunPolls(const PollContext& ctx, uint64_t now, TrackerOut* out);
  // Ms from now until RunPolls has something to send (UINT32_MAX: nothing is followed).
  uint32_t NextDue(uint64_t now) const;

  // Today's list replaced by an orders query of today: ListSent when the query goes out,
  // ListHeader and ListRow as its answer arrives (the list is taken when the last row is in),
  // ListAbandoned when the answer will not come (the list stays as it was). Orders answered
  // meanwhile join the current list at once and stay tracked; the new list keeps each order's
  // tracking state (matched by 10051) and keeps the tracked orders it does not list yet.
  void ListSent();
  void ListHeader(int expected);
  void ListRow(const fix::MsgView& row, std::string contractForClient);
  void ListAbandoned();
  bool ListInFlight() const { return inFlight_; }

  // The link went: outstanding polls will not be answered. Orders still awaiting their
  // answer are kept as lost until the list of today's orders asked after the re-login
  // settles them.
  void LinkLost(uint64_t now, TrackerOut* out);

  // Settling lost orders. RecoveryWanted: some order is lost and no list is asked for it yet.
  // RecoverySent returns the 10908 the list query carries; answers with another id are not
  // this list. When the list is complete, each lost order is adopted by its reference (10067)
  // from a row whose order number (10051) this tracker does not follow yet, and the client is
  // told its answer and status; a lost order the list lacks is answered as unknown.
  // RecoveryFailed: the list was refused; RecoveryAbandoned: its link went (asked again later).
  bool RecoveryWanted() const;
  std::string RecoverySent(uint64_t now);
  bool RecoveryId(std::string_view id) const { return recovering_ && id == recoveryId_; }
  void RecoveryHeader(int expected, Tracking mode, TrackerOut* out);
  void RecoveryRow(const fix::MsgView& row, std::string contractForClient, Tracking mode, TrackerOut* out);
  void RecoveryFailed(TrackerOut* out);
  void RecoveryAbandoned();
  // Lost orders not settled kLostTellMs after their loss are told as unknown.
  void ExpireLost(uint64_t now, TrackerOut* out);
  // Ms from now until ExpireLost has something to tell (UINT32_MAX: nothing is lost).
  uint32_t LostDue(uint64_t now) const;
  size_t LostCount() const;
  // The refusal code of an order whose fate is unknown (its text is track_text::kLostUnknown).
  static constexpr const char* kLostCode = "-2";

  // Yesterday's orders are not today's: when day ("%04d%02d%02d") differs from the day the
  // tracker holds, today's list, its polls and the fills cursor are forgotten (orders still
  // awaiting their answer stay). Returns true when it forgot a day.
  bool StartDay(std::string_view day);
  // A new client session: nothing of the previous one is followed any more.
  void Clear();

  const std::vector<TrackedOrder>& today() const { return today_; }
  const std::deque<TrackedOrder>& newOrders() const { return new_; }
  const std::string& fillsCursor() const { return fillsCursor_; }
  // Lots still open in today's orders on exchange and contract whose direction differs from
  // direction and whose open/close flag is "2" (closing today's position).
  int OpenCloseToday(std::string_view exchange, std::string_view contract, std::string_view direction) const;

 private:
  TrackedOrder* Find(std::string_view orderNo);
  size_t IndexOf(std::string_view orderNo) const;
  size_t Outstanding() const;
  void FinishList();
  void SendStatusPoll(size_t i, const PollContext& ctx, uint64_t now, TrackerOut* out);
  TrackerPush OrderPush(const TrackedOrder& o, bool ok, std::string code, std::string text) const;
  void AfterStatus(TrackedOrder& o, bool changed);
  void FinishRecovery(Tracking mode, TrackerOut* out);
  TrackerPush Unknown(const TrackedOrder& o) const;
  // Tells the lost orders lost at least olderThan ms before now (all when now is UINT64_MAX).
  void TellLost(uint64_t now, uint64_t olderThan, TrackerOut* out);

  std::deque<TrackedOrder> new_;      // routed, answer awaited, oldest first
  std::vector<TrackedOrder> today_;   // the list of today's orders
  std::vector<TrackedOrder> incoming_;  // the list being received
  bool inFlight_ = false;
  int expected_ = -1;
  int received_ = 0;
  std::deque<std::string> pollOrder_;  // orders of the outstanding status polls, in send order
  std::string fillsCursor_;
  uint64_t lastFillPoll_ = 0;
  bool fillPollOutstanding_ = false;
  uint64_t nextSeq_ = 0;
  std::string day_;  // the day today_ belongs to
  // The list asked to settle lost orders (fill polls wait for it: a cursor moved past a lost
  // order's fills before it is adopted would lose them).
  bool recovering_ = false;
  std::string recoveryId_;
  uint64_t recoveryNo_ = 0;
  uint64_t recoverySentAt_ = 0;
  int recoveryExpected_ = -1;
  int recoveryReceived_ = 0;
  std::vector<TrackedOrder> recoveryRows_;
};

}  // namespace kx::relay
