// The order book of one simulated trade account: every order the server accepted today, its
// fills, and a ledger of every order request that arrived. It lives with the account, not with
// a connection, so a client that loses its link and logs in again finds its orders where it
// left them.
//
// Two ways of telling the client about changes, as trade servers differ:
//   pushing  the order answer is followed by a status push 16850; fills push 11950 (and a 16850
//            with the new status), cancels push 11850;
//   polled   nothing is pushed; the client polls: an orders query 11400 with 10330 "2" (order
//            status) or "5" (cancel status) answers the orders after the cursor 10331 (all when
//            absent), at most 10332 of them when that is a positive number; a fills query 11500
//            with 10330 "2" answers the fills after its cursor 10331.
// Every order and fill carries a cursor (10331) that grows in the order the server made them.
//
// Status codes (10053): 0 filled, 1 partly filled, 3 resting, 5 cancelled, 7 rejected,
// 10 partly filled and the rest cancelled.
//
// Thread-safe: requests arrive on the server's session threads, test controls on the test's
// thread. Pushes caused by a test control go out through the pusher (outside the book's lock).
// Derived views (positions, funds) can be computed from Orders() and Fills(); a fill listener
// sees each fill once, as it is made.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimFrames.h"

namespace kx::sim {

enum SimStatus : int {
  kSimFilled = 0,
  kSimPartFilled = 1,
  kSimResting = 3,
  kSimCancelled = 5,
  kSimRejected = 7,
  kSimPartCancelled = 10,
};

struct SimOrder {
  std::string orderNo;     // 10051, given by this server ("000001", ...)
  std::string exchangeNo;  // 10062
  std::string cursor;      // 10331
  std::string ref;         // 10067 of the request (the client's local number)
  std::string exchange, tradingCode, contract;  // 10030, 10040, 10035
  std::string direction, openClose, hedge;      // 10038 ("1" buy, "3" sell), 10039, 10036
  std::string time;        // 10208
  double price = 0;        // 10058
  int volume = 0, filled = 0, cancelled = 0;  // 10057, 10059, 10063
  int status = kSimResting;                   // 10053
  int Open() const { return volume - filled - cancelled; }
  bool Final() const { return Open() <= 0; }
};

struct SimFill {
  std::string fillNo;   // 10064
  std::string orderNo;  // 10051
  std::string exchangeNo, cursor;  // 10062, 10331
  std::string exchange, tradingCode, contract, direction, openClose, hedge;
  std::string date, time;  // 10012, 10093
  double price = 0;        // 10060
  int volume = 0;          // 10059
};

// One order request as it arrived, accepted or not.
struct SimLedgerEntry {
  std::string ref;      // 10067
  std::string orderNo;  // empty when refused
  std::string contract;
  int volume = 0;
  bool accepted = false;
};

using SimReplies = std::vector<std::pair<std::string, std::string>>;  // (MsgType, body)
using SimFields = std::vector<std::pair<std::string, std::string>>;

class SimOrderBook {
 public:
  explicit SimOrderBook(std::string account = {});

  // --- Set-up.
  void SetAccount(const std::string& account);
  void SetPushing(bool on);
  bool pushing() const;
  // Where pushes caused by test controls go (the server's Push); none: they are dropped.
  void SetPusher(std::function<void(const std::string& type, const std::string& body)> p);
  // Called once per fill, outside the book's lock.
  void SetFillListener(std::function<void(const SimOrder&, const SimFill&)> f);
  // Every accepted order is filled completely at its price at once.
  void SetAutoFill(bool on);
  // Orders already on the server before the test (rows as a trade server lists them); they
  // come first in every list and poll, before the orders made here.
  void SetStaticRows(std::vector<SimFields> orders, std::vector<SimFields> fills);

  // --- Requests (the server's answers; pushes too in pushing mode).
  // 11700: records the request in the ledger; refusal (code, text) when refuse is set.
  SimReplies Order(const SimMessage& m, const std::pair<std::string, std::string>* refuse = nullptr);
  // 11800: known order answered "Y" (an open one is cancelled), unknown order "N".
  SimReplies Cancel(const SimMessage& m);
  // 11400 / 11500 of today, plain or as a status poll (10330 "2" or "5").
  SimReplies OrdersQuery(const SimMessage& m);
  SimReplies FillsQuery(const SimMessage& m);

  // --- Test controls (the exchange's side). Each returns false for an unknown or final order.
  // Fills up to volume lots (clamped to the open volume) at price (the order's when 0).
  bool Fill(const std::string& orderNo, int volume, double price = 0);
  bool Reject(const std::string& orderNo, const std::string& text = "");
  bool CancelByExchange(const std::string& orderNo);

  // --- Observation (copies).
  std::vector<SimOrder> Orders() const;
  std::vector<SimFill> Fills() const;
  std::vector<SimLedgerEntry> Ledger() const;
  bool Find(const std::string& orderNo, SimOrder* out) const;
  // The order made for the client reference ref (the last one when several).
  bool FindByRef(const std::string& ref, SimOrder* out) const;

 private:
  SimOrder* Lookup(const std::string& orderNo);
  // Applies a fill under the lock; adds its pushes to *out and the fill to *made.
  void FillLocked(SimOrder& o, int volume, double price, SimReplies* out, std::vector<std::pair<SimOrder, SimFill>>* made);
  std::string OrderBody(const SimOrder& o) const;
  std::string FillBody(const SimFill& f) const;
  void Deliver(const SimReplies& pushes, const std::vector<std::pair<SimOrder, SimFill>>& made);

  mutable std::mutex m_;  // guards everything below; never held while pushing or calling out
  std::string account_;
  bool pushing_ = true;
  bool autoFill_ = false;
  std::vector<SimFields> staticOrders_, staticFills_;
  std::vector<SimOrder> orders_;
  std::vector<SimFill> fills_;
  std::vector<SimLedgerEntry> ledger_;
  uint64_t nextOrder_ = 1, nextFill_ = 1, nextCursor_ = 1;
  std::function<void(const std::string&, const std::string&)> pusher_;
  std::function<void(const SimOrder&, const SimFill&)> fillListener_;
};

}  // namespace kx::sim
