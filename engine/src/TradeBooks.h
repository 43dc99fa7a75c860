// The trading side of one engine: the order, position, fill, funds and bank stores, the local
// books of trade type 3, the order sender, and the handlers of every answer and push that
// changes them. The engine (CTradeUserImpl) owns one and hands it the messages it receives.
//
// Threads: the handlers run on the response thread; host threads call the operations; one
// sender thread (started when a job has to queue, joined by Stop) takes orders and withdrawals
// in the order they were given, so two quick orders reach the server in the order they were
// placed. A job given while nothing is queued or being sent is sent by its caller at once.
// Locks: entryLock_ serialises numbering, storing and sending one order (it is held while the
// stores' and the engine's queue locks are taken, never the other way); jobLock_ guards the
// job queue only; sendLock_ is described beside it. Each store has its own lock (see their
// headers).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ContractFacts.h"
#include "Combined.h"
#include "Funds.h"
#include "LocalBooks.h"
#include "OrderStore.h"
#include "Positions.h"
#include "PriceStore.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

class CTradeUserImpl;
class CTradeMsg;

namespace kx::engine {

// The price fields of a contract in the record the price conversions take.
KXTD_Contract PriceForm(const ContractFacts& f);

class TradeBooks {
 public:
  struct Settings {
    // The sender's timed waits (a batch waiting for withdrawals); true ends the wait as a stop
    // would. Null: the sender thread's stop-aware wait.
    std::function<bool(uint32_t ms)> pause;
    // Seeds the first local order number (1000 + 1000 x (seed mod 7)).
    unsigned seed = 0;
  };

  TradeBooks(CTradeUserImpl& engine, Settings s);
  ~TradeBooks();
  TradeBooks(const TradeBooks&) = delete;
  TradeBooks& operator=(const TradeBooks&) = delete;

  // Stops the sender after the job in hand and drops the jobs not started (Release).
  void Stop();

  // ---- the first order list of a login: until it has completed (or been refused) the engine
  // does not know the day's highest local number, so jobs given meanwhile wait in the sender,
  // in order, and go out once it is known, numbered above it; after kListWaitMs (on the
  // engine's clock) they go out anyway, and the day log says so.
  static constexpr uint32_t kListWaitMs = 5000;
  // A login succeeded: jobs wait from now on, and numbering continues above the day's mark
  // ("LocalNo.dat" in the user's Data folder) that earlier runs of the day left.
  void HoldForOrderList();
  // The logon answer arrived, or the order list was asked for: a hold still on waits
  // kListWaitMs from now.
  void ExtendHold();
  // Numbers are marked used kMarkBlock ahead.
  static constexpr long long kMarkBlock = 100;
  // The order list completed or was refused (or none will come): held jobs go out.
  void ReleaseHeld();
  bool Holding() const { return holding_.load(std::memory_order_acquire); }
  // Empties every store.
  void Clear();

  // ---- host operations
  int TradeOrder(const KXTD_Order& o);
  int WithdrawOrder(const KXTD_Order& o);
  int CancelOrderByID(std::string_view id, int key);
  // A batch: sent once none of `waitFor` (exchange numbers) is withdrawable any more, checked
  // at most 2n + 1 times a second apart after a first second.
  int SendBatch(std::vector<KXTD_Order> orders, std::vector<std::string> waitFor);
  void AddOrder(const KXTD_Order& o);
  // Appends a row for each order the filter shows to the list view the handle names (nothing
  // unless it names one): orders of arbitrage contracts, or of all others with the contract
  // filter. Each row's item data is a copy of the order.
  void ListOrders(void* list, int filter, std::string_view contract, bool arbitrage);
  // The maximum opening volume computed from the local books, answered as an injected 12550:
  // true when answered; false when the rates are missing and `mustAnswer` is false (the server
  // is asked instead), an "N" answer when they are missing and it is true.
  bool LocalMaxVolume(const KXTD_MaxPos& req, bool mustAnswer);
  // The margin a position ties up at the price the fund-calculation mode names (1 the kind-5
  // price, 2 the last price, 3 the kind-6 price, 4 the position's own price, other none): -1
  // for accounts that do not compute it (account index other than 0, trade type 1), 0 without
  // the position or its margin rates, or when a larger-side contract's other side is larger.
  double PositionMargin(std::string_view contract, char direction, char hedge);
  // Stores the price under its kind, then revalues positions and funds by it: 0.
  int UpdateContractPrice(std::string_view contract, double price, int kind);
  // Asks the server for a contract's price limits (13400) unless today's are known: 0 when
  // nothing had to be asked, else the send result. `kind` goes out as one byte (10431);
  // `fromHost` marks the host's own request (securities accounts then name no exchange).
  int RequestLimits(std::string_view contract, int kind, bool fromHost);
  // Asks for the limits of every contract of the price store that lacks today's.
  void TodayLimits();
  // Appends one row per combined position to the host's list view (nothing unless `list` names
  // a live view).
  void ListCombined(void* list);

  // ---- messages: the handler's result, or nothing when the type is not handled here.
  std::optional<int> Handle(CTradeMsg& msg, int type);
  // Every logon answer "Y" (first login and relogins).
  void OnLogon();
  // A margin or commission answer for a contract was stored: the local books rebook what
  // waited for it.
  void RatesArrived(std::string_view contract);
  // Sends what a handler left for after its message's order updates reached the host: the
  // funds query an opening order's status push asks for, which would otherwise delay the push's
  // update by a send. The engine calls it after delivering them (and after any other handling).
  void SendAfterUpdates();

  OrderStore& Orders() { return orders_; }
  PositionStore& Positions() { return positions_; }
  FillStore& Fills() { return fills_; }
  FundsBook& Funds() { return funds_; }
  BankStore& Bank() { return bank_; }
  LocalBooks& Local() { return local_; }
  PriceStore& Prices() { return prices_; }
  CombinedStore& Combined() { return combined_; }
  // The contracts and rates the books use: the engine's stores, or (tests) another source.
  const ContractSource& Contracts() const { return *source_; }
  void UseContracts(const ContractSource* source) { source_ = source ? source : engineContracts_.get(); }
  long long NextLocalNumber() const { return nextLocal_.load(); }
  // Jobs given to the sender and not yet finished.
  int PendingJobs();

 private:
  struct Job {
    std::vector<KXTD_Order> orders;
    std::vector<std::string> waitFor;
    bool withdrawal = false;
  };
  void Enqueue(Job job);
  void SenderLoop();
  // While jobs are held: the milliseconds left of the hold; 0 when none (a hold that ran out
  // ends here, logged).
  uint32_t HeldFor();
  void Run(const Job& job);
  bool Wait(uint32_t ms);
  void RunBatch(const Job& job);
  void PlaceOne(const KXTD_Order& rec);
  // 10085 and 10040 of the account's trading code for the exchange and the order's hedge.
  void AddTradingCode(CTradeMsg& m, int exchange, const KXTD_Order& rec) const;
  void RunWithdrawal(const KXTD_Order& rec);
  // Under entryLock_: keeps the day's mark above a number given out.
  void MarkNumberUsed(long long local);

  int OnOrderAnswer(CTradeMsg& msg);
  int OnStatusPush(CTradeMsg& msg);
  // A status push of an order placed through another connection of the account (trade type 3).
  int OnOtherConnectionPush(CTradeMsg& msg, bool ok);
  // Another connection's order reached the exchange: the local books take it into account.
  void QueuePositionChange(const KXTD_Order& o);
  int OnWithdrawAnswer(CTradeMsg& msg);
  int OnCancelled(CTradeMsg& msg);
  int OnOrderList(CTradeMsg& msg);
  int OnPositionList(CTradeMsg& msg);
  int OnFillList(CTradeMsg& msg);
  int OnFillPush(CTradeMsg& msg);
  int OnFunds(CTradeMsg& msg);
  int OnBankAccounts(CTradeMsg& msg);
  int OnBankBalance(CTradeMsg& msg);
  int OnTransferRecords(CTradeMsg& msg);
  int OnTransferResult(CTradeMsg& msg);
  int OnPositionDetails(CTradeMsg& msg);
  int OnPriceLimits(CTradeMsg& msg);
  int OnCombinedList(CTradeMsg& msg);
  // The end of a combined-position list: resting close orders hold their volume; the host is
  // told the list changed.
  void FinishCombinedList();
  // An order closing an arbitrage combination holds its volume off the combined position when
  // it reaches the exchange; a cancel gives the cancelled volume back.
  void HoldCombined(const KXTD_Order& o, int volume);
  void GiveBackCombined(const KXTD_Order& o, int volume);
  // The limit, commission and margin queries a position list record brings, each asked once
  // per contract and list.
  void FollowUp(const std::string& contract, char hedge);

  void FinishOrderList();
  void QueryFundsAuto();
  void QueryPositionsAuto();
  void QueryTransfers();
  void InjectLocalFunds();
  void InjectLocalPositions();
  // The floating-profit mode the logon answer or the fund parameters set.
  int FloatingMode() const;
  // Returns an order whose withdrawal was refused to its trading status; the copy for the host.
  std::optional<KXTD_Order> BackToTrading(std::string_view orderNo, std::string_view exchangeNo);
  // The event the local books take; under trade type 3 the rates a contract lacks are asked
  // for (once per login), and the books are booked again when they come (RatesArrived).
  BookEvent EventFor(std::string_view contract, char direction, char offset, char hedge, double price, int volume);
  void AskRates(std::string_view contract, char hedge);
  // The local books' id of an order: its order number, or its local number before it has one.
  static std::string BookId(const KXTD_Order& o);
  // Freezes an order's untraded rest in the local books unless it is frozen already.
  void FreezeResting(const KXTD_Order& o);
  KXTD_Match MatchFrom(const CTradeMsg& msg);
  // The fill as the fill store keeps it for the host.
  KXTD_Match Shown(KXTD_Match m) const;

  CTradeUserImpl& engine_;
  std::function<bool(uint32_t)> pause_;
  OrderStore orders_;
  PositionStore positions_;
  FillStore fills_;
  FundsBook funds_;
  BankStore bank_;
  LocalBooks local_;
  PriceStore prices_;
  CombinedStore combined_;
  std::mutex askedLock_;           // guards asked_ only
  std::set<std::string> asked_;    // follow-up queries sent during the current position list
  std::set<std::string> askedRates_;  // rate queries of trade type 3, each once (askedLock_)
  std::unique_ptr<ContractSource> engineContracts_;
  const ContractSource* source_ = nullptr;

  std::atomic<long long> nextLocal_;
  std::atomic<bool> fundsAfterUpdates_{false};
  // The hold: set by a login, cleared by its order list or the time-out. The sender's fast
  // path reads it once per job (acquire), which orders the numbering a list set before the
  // release after it.
  std::atomic<bool> holding_{false};
  std::atomic<uint64_t> holdUntil_{0};  // engine clock ticks
  std::mutex entryLock_;
  std::string markPath_;       // the day's number mark (entryLock_); empty: none kept
  long long markedUpTo_ = -1;  // the mark written last (entryLock_)

  std::mutex jobLock_;
  // Held while one job is sent, by the sender thread or by a caller that found the sender idle;
  // taken while jobLock_ is held (never the other way), so jobs go out in the order given.
  std::mutex sendLock_;
  std::deque<Job> jobs_;
  int running_ = 0;  // jobs taken by the sender and not finished (jobLock_)
  bool stopped_ = false;
  platform::Event jobReady_{false, false};
  std::unique_ptr<platform::Thread> sender_;
};

}  // namespace kx::engine
