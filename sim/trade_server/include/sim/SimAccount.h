// A scripted trade account behind a simulated trade server: what its login answers, its funds,
// positions, orders, fills, statement and trading codes, and how it answers queries and orders
// the way a trade server does (a header with 10029 and one message per row, each echoing 10908
// and 10330; single-record funds answers; order answers followed by pushes).
//
// Attach() installs the account on a TradeServer; every setter is thread-safe and takes effect
// for the next message. Texts are GBK, as on the wire.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimOrderBook.h"
#include "sim/TradeServer.h"

namespace kx::sim {

// One row of a sequence: tag and value pairs in order.
using SimRow = std::vector<std::pair<std::string, std::string>>;

struct SimBook {
  std::string account;
  std::string tradeType = "0";   // 11002 of the login answer
  std::string loginValue = "";   // 10320
  std::string companyCode = "";  // 10551 (empty: not sent)
  std::string confirmed = "1";   // 10011 (or 10317 for the types that use it)
  std::string number10473 = "7";
  SimRow funds;                                  // fields of the 11250 answer
  std::vector<SimRow> tradingCodes;              // 10030, 10040, 10145
  std::vector<SimRow> positions;
  // Details of two-leg (combined) positions, one row per leg, answered to 18997 with 18998.
  std::vector<SimRow> combinedDetails;
  std::vector<SimRow> ordersToday, ordersPast;
  std::vector<SimRow> fillsToday, fillsPast;
  std::vector<std::string> statement;            // 10209 lines
  std::vector<SimRow> contracts;                 // 13450 / 13550 rows
  // Today's price limits (10035, 10045 upper, 10046 lower): a 13400 carrying 10431 asks for one
  // contract's limits and gets one 13450, not the contract list.
  std::vector<SimRow> limits;
  bool pushes = true;  // false: the account is polled (no order pushes), whatever its type
  // Trade type "3": contract parameters for the maximum volume, answered to 17600 and 17700.
  std::vector<SimRow> margins;      // 10035 contract, 10161, 10017, 10162, 10018
  std::vector<SimRow> commissions;  // 10035 product, 10361, 10360
};

// The answer to a contract parameter request 17600 or 17700 (false for other types); a
// contract or product the book does not hold is refused.
bool VolumeParameters(const SimBook& b, const SimMessage& m, std::vector<std::pair<std::string, std::string>>* out);

// The sample book used by the demo: account n (1-based) of the sample configuration.
SimBook DemoBook(const std::string& account, int n);

class SimAccount {
 public:
  explicit SimAccount(SimBook book);
  // Sets the login answer's extra fields and the request handler of the server; pushes of the
  // order book go to the server's connections. The account must outlive the server's use of it.
  void Attach(TradeServer& server);
  // Today's orders and fills made through this server, and the ledger of order requests. The
  // book's mode follows the trade type (types "2", "5", "HS" and pushes == false: polled).
  SimOrderBook& orders() { return orders_; }

  // Test controls.
  void RefuseOn(const std::string& requestType, const std::string& code, const std::string& text);
  void SilentOn(const std::string& requestType);  // never answer this type
  void SetBook(SimBook b);
  SimBook book() const;
  // The answer type a trade server uses for a request type.
  static std::string AnswerTypeOf(const std::string& requestType);
  // The replies to one message (public for tests of the simulator itself).
  std::vector<std::pair<std::string, std::string>> Reply(const SimMessage& m);
  std::string LoginExtra() const;

 private:
  void Sequence(const std::string& type, const SimMessage& m, const std::vector<SimRow>& rows,
                       std::vector<std::pair<std::string, std::string>>* out) const;

  void Configure();

  SimOrderBook orders_;   // its own lock, taken after m_
  mutable std::mutex m_;  // guards everything below
  SimBook book_;
  std::map<std::string, std::pair<std::string, std::string>> refuse_;
  std::set<std::string> silent_;
  int nextOrder_ = 1;
};

}  // namespace kx::sim
