// The books an account of trade type 3 keeps itself: the open lots (closing fills are matched
// against them for their closed profit), the margin and commission that orders and positions
// tie up, and the funds that follow from them; the same calculator answers maximum-volume
// questions. Every amount that would divide by a missing or zero rate, unit or price gives
// no value instead.
//
// One lock (m_) guards everything; nothing else is taken while it is held.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContractFacts.h"
#include "kxtrade/KXTradeRecords.h"

class CTradeMsg;

namespace kx::engine {

struct OpenLot {
  std::string contract;
  char direction = '1';
  char hedge = '1';
  std::string openDate;
  std::string tradeNo;
  int volume = 0;
  int matched = 0;
  double price = 0.0;
  int unit = 0;
  int exchange = 0;
};

// What a trading event brings to the calculator.
struct BookEvent {
  std::string contract;
  std::string variety;  // margin mode 1 groups by it
  int marginMode = 0;
  char direction = '1';
  char offset = '0';
  char hedge = '1';
  double price = 0.0;       // the fill's price (fills) or the order's price
  double orderPrice = 0.0;  // the order's price (fills)
  int volume = 0;
  int unit = 0;
  std::optional<ContractRates> rates;
  double closedProfit = 0.0;
};

// Per-lot amounts; nothing when the rates or the unit are missing.
std::optional<double> MarginPerLot(const BookEvent& e, double price);
std::optional<double> CommissionPerLot(const BookEvent& e, double price, char offset);

class LocalBooks {
 public:
  // ---- the server's funds answer and the engine's own
  void SetMode(int mode);
  void FromServerFunds(const CTradeMsg& msg);
  // The fields of the engine's funds answer (10901 "Y", 10330 "1", ...), to be framed.
  void FillFundsAnswer(CTradeMsg& out) const;
  double Available() const;

  // ---- trading events, each order under its id (its order number)
  // An order at the exchange ties up e.volume lots (its untraded rest): what the books hold
  // for it is set to that, so the same order reported again (a list refresh, a late push)
  // freezes nothing twice.
  void FreezeOrder(std::string_view id, const BookEvent& e);
  // The cancelled volume of an order: at most what the books hold for it is released.
  void ReleaseOrder(std::string_view id, const BookEvent& e);
  // A fill of the order `id`: its frozen lots (at most the fill's volume) become used, profit
  // booked. A fill of an order the books hold nothing for releases nothing.
  void BookFill(std::string_view id, const BookEvent& e);
  // Lots the books hold frozen for an order.
  int FrozenLots(std::string_view id) const;
  // Events of the contract booked without its rates (frozen orders, fills) are booked again
  // with the rates `ratesFor(hedge)` gives; those it still gives none for wait on.
  void Rebook(std::string_view contract, const std::function<std::optional<ContractRates>(char hedge)>& ratesFor);
  // Maximum opening volume for the available funds; nothing when it cannot be computed.
  std::optional<int> MaxVolume(const BookEvent& e, double available) const;
  // For a contract charged on its larger side only: whether the event's side is the one the
  // positions charge (long on a tie, so exactly one side is). True for other contracts and
  // when the books hold no margin for it.
  bool ChargedSide(const BookEvent& e) const;

  // ---- open lots and closing fills
  void ResetLots();
  void AddLot(const OpenLot& lot);
  // Matches a closing fill (direction of the fill) against the open lots: its closed profit,
  // kept under its fill number. A fill number already matched is not matched again.
  double CloseFill(std::string_view contract, char fillDirection, char hedge, char offset, int exchange,
                   std::string_view fillDate, int volume, double price, std::string_view fillNo = {});
  // A fill list matches the day's closing fills again from the start: no lot is matched, no
  // closing fill known.
  void ResetMatching();
  // The closed profit of every closing fill matched, by fill number.
  std::map<std::string, double> ClosedProfits() const;
  // The open price of the lot with this trade number.
  std::optional<double> LotPrice(std::string_view tradeNo) const;
  std::vector<OpenLot> Lots() const;

  // ---- position details (one open lot each)
  void BeginDetails(int count);
  int DetailsExpected() const;
  // True when the list is complete.
  bool DetailRecord(const OpenLot& lot, double margin, double secondAmount, int marginMode, std::string_view variety);
  // One position per contract, direction and hedge, from the open lots; `today` names the
  // lots opened today.
  std::vector<KXTD_Position> Positions(std::string_view today) const;

  void Clear();

 private:
  struct MarginEntry {
    int longLots = 0, shortLots = 0;
    double longMargin = 0, shortMargin = 0;
    int mode = 0;
  };
  static double Sum(const std::map<std::string, MarginEntry>& entries);
  // Freezes (lots > 0) or releases (lots < 0) the margin and commission of lots of an order.
  void AdjustFrozenLocked(const BookEvent& e, int lots);
  // The used margin and paid commission of a fill (not its frozen part); again: a fill booked
  // before its rates came, whose closing margin was freed then.
  void BookUsedLocked(const BookEvent& e, bool again);

  mutable std::mutex m_;
  int mode_ = 0;
  // The server's funds copy, as the tags name them.
  std::map<int, double> copy_;
  double frozenMargin_ = 0, frozenCommission_ = 0, margin_ = 0, commission_ = 0, closedProfit_ = 0;
  double floating_ = 0, equity_ = 0, available_ = 0;
  std::map<std::string, MarginEntry> positionMargins_, orderMargins_;
  // Each order's frozen lots, with the event (price, rates) they were frozen at.
  std::map<std::string, BookEvent, std::less<>> frozenOrders_;
  // Fills booked before their contract's rates were known (bounded: oldest dropped).
  static constexpr size_t kMaxUnpriced = 10000;
  std::vector<BookEvent> unpriced_;
  std::vector<OpenLot> lots_;
  std::map<std::string, double, std::less<>> closingFills_;
  int detailsExpected_ = 0;
};

}  // namespace kx::engine
