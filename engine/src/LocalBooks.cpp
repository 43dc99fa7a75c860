/*
 * Keeps a trade-type-3 account's own books. The server's funds answer seeds the totals, and then
 * orders, cancels and fills move frozen margin, frozen commission, used margin, commission, closed
 * profit, equity and available funds by the per-lot amounts of MarginPerLot and CommissionPerLot.
 * Margin is held per key in orderMargins_ (frozen) and positionMargins_ (used), and the totals
 * move by the change in Sum before and after, so a key charged on its larger side moves funds only
 * when that side grows. Events met without rates wait in frozenOrders_ or unpriced_ until Rebook
 * brings rates. available_ is stored without the floating profit, which is added back by mode
 * whenever it is read.
 */
#include "LocalBooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MsgFields.h"
#include "SafeText.h"
#include "kxtrade/TradeMsg.h"

namespace kx::engine {

namespace {

// Two decimals scale by 100, and any other count by 10000. Example: 12.34567 with 2 gives
// 1234.567, which rounds to 1235 and returns 12.35.
double Round(double v, int decimals) {
  const double scale = decimals == 2 ? 100.0 : 10000.0;
  return std::round(v * scale) / scale;
}

// Margin mode 1 with a variety keys by the variety alone. Otherwise the key is contract, "-" and
// the hedge char, so contract X with hedge '1' gives "X-1".
std::string Key(const BookEvent& e) {
  if (e.marginMode == 1 && !e.variety.empty()) return e.variety;
  return e.contract + "-" + e.hedge;
}

// '1' maps to '3', and any other char maps to '1'.
char Opposite(char d) { return d == '1' ? '3' : '1'; }

// Tags of the server's funds answer the calculator keeps.
constexpr int kCopied[] = {16060, 16061, 16062, 10014, 16045, 16063, 10264, 16064, 16078, 16047, 11363,
                           16048, 16065, 16049, 10065, 10025, 10024, 10022, 10021, 10416, 16066,
                           16067, 10265, 10221, 16068};

}  // namespace

// Nothing is returned when the rates are missing, the unit is 0 or less, or the price is not above
// 0 (NaN included). Example: price 100, unit 10, long rate 0.1 and long amount 5 give 100*10*0.1+5
// = 105.
std::optional<double> MarginPerLot(const BookEvent& e, double price) {
  if (!e.rates || e.unit <= 0 || !(price > 0.0)) return std::nullopt;
  const ContractRates& r = *e.rates;
  const bool isLong = e.direction == '1';
  return price * e.unit * (isLong ? r.longRate : r.shortRate) + (isLong ? r.longAmount : r.shortAmount);
}

// Offset '0' uses the open rates, '2' the today rates, and any other offset the close rates.
std::optional<double> CommissionPerLot(const BookEvent& e, double price, char offset) {
  if (!e.rates || e.unit <= 0 || !(price > 0.0)) return std::nullopt;
  const ContractRates& r = *e.rates;
  if (offset == '0') return e.unit * price * r.openRate + r.openAmount;
  if (offset == '2') return e.unit * price * r.todayRate + r.todayAmount;
  return e.unit * price * r.closeRate + r.closeAmount;
}

void LocalBooks::SetMode(int mode) {
  std::lock_guard<std::mutex> g(m_);
  mode_ = mode;
}

void LocalBooks::FromServerFunds(const CTradeMsg& msg) {
  std::lock_guard<std::mutex> g(m_);
  copy_.clear();
  for (int tag : kCopied) copy_[tag] = Real(msg, tag);  // "nan" or "inf" is no amount
  frozenMargin_ = copy_[16047];
  frozenCommission_ = copy_[16048];
  margin_ = copy_[16065];
  commission_ = copy_[10065];
  closedProfit_ = copy_[10025];
  floating_ = copy_[10024];
  // The server's floating profit leaves equity, and the available funds when the mode counts it.
  equity_ = copy_[10022] - floating_;
  available_ = copy_[10021];
  // Example: 10022 is 1000, 10024 is -50, 10021 is 800 and the mode is 2. Equity_ becomes 1050 and
  // available_ becomes 850, and Available() adds the -50 back to give 800.
  if (mode_ == 1 || (mode_ == 2 && floating_ < 0) || (mode_ == 3 && floating_ > 0)) available_ -= floating_;
}

double LocalBooks::Available() const {
  std::lock_guard<std::mutex> g(m_);
  double a = available_;
  if (mode_ == 1 || (mode_ == 2 && floating_ < 0) || (mode_ == 3 && floating_ > 0)) a += floating_;
  return a;
}

// Equity and available are rebuilt here with the floating profit. A tag missing from the copy
// reads 0. 10330 "1" marks the answer as the engine's own. 11363 is sent as "0", while the
// server's 11363 is carried under 12108.
void LocalBooks::FillFundsAnswer(CTradeMsg& out) const {
  std::lock_guard<std::mutex> g(m_);
  double equity = equity_ + floating_;
  double available = available_;
  if (mode_ == 1 || (mode_ == 2 && floating_ < 0) || (mode_ == 3 && floating_ > 0)) available += floating_;
  auto num = [&](int tag, double v) { out.AddField(tag, Fmt("%.2f", v).c_str()); };
  auto copied = [&](int tag) {
    auto it = copy_.find(tag);
    return it == copy_.end() ? 0.0 : it->second;
  };
  out.AddField(10901, "Y");
  out.AddField(10330, "1");
  num(11364, frozenCommission_);
  out.AddField(11363, "0");
  num(10014, copied(10014));
  num(10015, frozenMargin_);
  out.AddField(10016, "0");
  num(10017, margin_ - frozenMargin_);
  out.AddField(10018, "0");
  num(10021, available);
  num(10022, equity);
  num(10065, commission_);
  num(10024, floating_);
  num(10025, closedProfit_);
  num(10026, copied(16064) - copied(16078));
  num(10027, margin_);
  num(10416, copied(10416));
  out.AddField(10222, "1");
  num(16049, copied(16049));
  num(12108, copied(11363));
}

// A mode-1 entry counts only its larger side, and every other entry counts both sides. Example:
// long 300 and short 200 sum to 300 under mode 1 and to 500 otherwise.
double LocalBooks::Sum(const std::map<std::string, MarginEntry>& entries) {
  double s = 0.0;
  for (const auto& [name, e] : entries) s += e.mode == 1 ? std::max(e.longMargin, e.shortMargin) : e.longMargin + e.shortMargin;
  return s;
}

// Only an opening order (offset '0') freezes margin, but any offset freezes commission. Both are
// clamped at 0, so releasing more than is held cannot go negative. Example: freezing 2 lots at 105
// per lot adds 210 to the side. Under mode 1 the frozen margin grows only if that side becomes the
// larger one.
void LocalBooks::AdjustFrozenLocked(const BookEvent& e, int lots) {
  if (lots == 0) return;
  const double sign = lots > 0 ? 1.0 : -1.0;
  const int n = std::abs(lots);
  const double oldMargin = Sum(orderMargins_), oldFrozenCommission = frozenCommission_;
  if (e.offset == '0') {
    if (auto perLot = MarginPerLot(e, e.price)) {
      MarginEntry& m = orderMargins_[Key(e)];
      m.mode = e.marginMode;
      double& side = e.direction == '1' ? m.longMargin : m.shortMargin;
      int& sideLots = e.direction == '1' ? m.longLots : m.shortLots;
      side = std::max(0.0, side + sign * Round(Round(*perLot, 2) * n, 2));
      sideLots = std::max(0, sideLots + (lots > 0 ? n : -n));
    }
  }
  if (auto c = CommissionPerLot(e, e.price, e.offset))
    frozenCommission_ = std::max(0.0, frozenCommission_ + sign * Round(*c * n, 4));
  const double dFrozen = Sum(orderMargins_) - oldMargin;
  frozenMargin_ += dFrozen;
  // Available falls by the change in frozen margin plus the change in frozen commission. After the
  // clamps these changes match what was actually held.
  available_ -= dFrozen + (frozenCommission_ - oldFrozenCommission);
}

// A new order with no positive volume is not stored. A new order without rates is stored but
// freezes nothing, because the per-lot amounts give no value; Rebook freezes it later.
void LocalBooks::FreezeOrder(std::string_view id, const BookEvent& e) {
  std::lock_guard<std::mutex> g(m_);
  auto it = frozenOrders_.find(id);
  if (it == frozenOrders_.end()) {
    if (e.volume <= 0) return;
    AdjustFrozenLocked(e, e.volume);
    frozenOrders_.emplace(std::string(id), e);
    return;
  }
  // Reported again: only lots not yet frozen are added (a fill not yet booked leaves the
  // report's rest below what is held; that fill releases its lots when it comes).
  BookEvent& held = it->second;
  // Extra lots are frozen at the held event's price and rates, not the report's. Example: with 5
  // held, a report of 7 freezes 2 more; a report of 4 changes nothing.
  if (e.volume <= held.volume) return;
  AdjustFrozenLocked(held, e.volume - held.volume);
  held.volume = e.volume;
}

void LocalBooks::ReleaseOrder(std::string_view id, const BookEvent& e) {
  std::lock_guard<std::mutex> g(m_);
  auto it = frozenOrders_.find(id);
  if (it == frozenOrders_.end()) return;
  // The release is clamped to between 0 and the held volume. Example: with 3 held, a cancel of 5
  // releases 3 and drops the order.
  const int n = std::min(std::max(0, e.volume), it->second.volume);
  AdjustFrozenLocked(it->second, -n);
  it->second.volume -= n;
  if (it->second.volume <= 0) frozenOrders_.erase(it);
}

int LocalBooks::FrozenLots(std::string_view id) const {
  std::lock_guard<std::mutex> g(m_);
  auto it = frozenOrders_.find(id);
  return it == frozenOrders_.end() ? 0 : it->second.volume;
}

// An event without rates is queued with its closed profit zeroed, because the profit is booked
// below now and Rebook books the event again. When the queue is full, the oldest entry is dropped.
void LocalBooks::BookUsedLocked(const BookEvent& e, bool again) {
  if (!e.rates) {
    BookEvent later = e;
    later.closedProfit = 0.0;  // booked below, once
    if (unpriced_.size() >= kMaxUnpriced) unpriced_.erase(unpriced_.begin());
    unpriced_.push_back(later);
  }
  const double oldPosition = Sum(positionMargins_), oldCommission = commission_;
  if (e.offset == '0') {
    if (auto perLot = MarginPerLot(e, e.price)) {
      MarginEntry& m = positionMargins_[Key(e)];
      m.mode = e.marginMode;
      (e.direction == '1' ? m.longMargin : m.shortMargin) += Round(Round(*perLot, 2) * e.volume, 2);
      (e.direction == '1' ? m.longLots : m.shortLots) += e.volume;
    }
  } else if (!again) {
    // A closing fill frees the margin of the lots it closes, in proportion.
    auto it = positionMargins_.find(Key(e));
    if (it != positionMargins_.end()) {
      // A fill of direction '1' closes the short side, and any other direction closes the long
      // side.
      const bool closesLong = Opposite(e.direction) == '1';
      double& side = closesLong ? it->second.longMargin : it->second.shortMargin;
      int& lots = closesLong ? it->second.longLots : it->second.shortLots;
      // Example: a side of 300 over 3 lots closed by 1 gives a share of 1/3, so the side becomes
      // 200 and the lots 2. Closing more lots than are held frees the whole side.
      if (auto share = SafeDivide(static_cast<double>(std::min(e.volume, lots)), lots)) side -= Round(side * *share, 2);
      lots = std::max(0, lots - e.volume);
      if (lots == 0) side = 0.0;
    }
  }
  if (auto c = CommissionPerLot(e, e.price, e.offset)) commission_ += Round(*c * e.volume, 4);
  closedProfit_ += e.closedProfit;
  const double dMargin = Sum(positionMargins_) - oldPosition;
  margin_ += dMargin;
  const double dCommission = commission_ - oldCommission;
  equity_ += e.closedProfit - dCommission;
  // Equity gains the closed profit less the commission. Available also pays for any added margin,
  // or gets back margin that was freed.
  available_ += e.closedProfit - dCommission - dMargin;
}

// The order's frozen part is released first, so the used margin booked next is not also held as
// frozen.
void LocalBooks::BookFill(std::string_view id, const BookEvent& e) {
  std::lock_guard<std::mutex> g(m_);
  // Only the order's own frozen lots are released: a fill never frees another order's margin.
  auto it = frozenOrders_.find(id);
  if (it != frozenOrders_.end()) {
    const int n = std::min(std::max(0, e.volume), it->second.volume);
    AdjustFrozenLocked(it->second, -n);
    it->second.volume -= n;
    if (it->second.volume <= 0) frozenOrders_.erase(it);
  }
  BookUsedLocked(e, false);
}

// Only held orders of this contract that lack rates are looked at. Nothing was frozen for them
// before, so their full held volume is frozen now.
void LocalBooks::Rebook(std::string_view contract,
                        const std::function<std::optional<ContractRates>(char hedge)>& ratesFor) {
  std::lock_guard<std::mutex> g(m_);
  for (auto& [id, held] : frozenOrders_) {
    if (held.rates || held.contract != contract) continue;
    held.rates = ratesFor(held.hedge);
    if (held.rates) AdjustFrozenLocked(held, held.volume);
  }
  std::vector<BookEvent> waiting;
  // The queue is swapped out first, so the events that still lack rates, or belong to other
  // contracts, go back in their original order. The rebooked events pass again=true, so closing
  // margin already freed is not freed twice.
  waiting.swap(unpriced_);
  for (BookEvent& e : waiting) {
    if (e.contract == contract && (e.rates = ratesFor(e.hedge))) {
      BookUsedLocked(e, true);
    } else {
      unpriced_.push_back(std::move(e));
    }
  }
}

bool LocalBooks::ChargedSide(const BookEvent& e) const {
  if (e.marginMode != 1) return true;
  std::lock_guard<std::mutex> g(m_);
  const auto it = positionMargins_.find(Key(e));
  if (it == positionMargins_.end()) return true;
  const MarginEntry& m = it->second;
  // On a tie the long side is the charged one. Example: with long 300 and short 300, a long event
  // gets true and a short event gets false.
  return e.direction == '1' ? m.longMargin >= m.shortMargin : m.shortMargin > m.longMargin;
}

// The maximum is the available funds divided by the per-lot opening commission plus margin,
// truncated toward zero. Example: 1000 / (5 + 105) = 9.09 gives 9. A result of 0 or less gives 0,
// and 2e9 or more gives nothing because it would not fit an int.
std::optional<int> LocalBooks::MaxVolume(const BookEvent& e, double available) const {
  const auto margin = MarginPerLot(e, e.price);
  const auto commission = CommissionPerLot(e, e.price, '0');
  if (!margin || !commission) return std::nullopt;
  const auto lots = SafeDivide(available, *commission + *margin);
  if (!lots) return std::nullopt;
  if (*lots <= 0) return 0;
  if (*lots >= 2e9) return std::nullopt;
  return static_cast<int>(std::trunc(*lots));
}

void LocalBooks::ResetLots() {
  std::lock_guard<std::mutex> g(m_);
  lots_.clear();
  closingFills_.clear();
}

void LocalBooks::AddLot(const OpenLot& lot) {
  std::lock_guard<std::mutex> g(m_);
  lots_.push_back(lot);
}

// A fill number already known returns its stored profit without matching again, while an empty
// fill number is always matched and never stored. On exchange 0, offset '2' matches only lots
// opened on the fill's date and '1' only older lots. Lots are taken in list order, each up to its
// unmatched volume.
double LocalBooks::CloseFill(std::string_view contract, char fillDirection, char hedge, char offset, int exchange,
                             std::string_view fillDate, int volume, double price, std::string_view fillNo) {
  std::lock_guard<std::mutex> g(m_);
  if (!fillNo.empty()) {
    auto known = closingFills_.find(fillNo);
    if (known != closingFills_.end()) return known->second;
  }
  const char lotDirection = Opposite(fillDirection);
  double profit = 0.0;
  int left = volume;
  for (OpenLot& lot : lots_) {
    if (left <= 0) break;
    if (lot.contract != contract || lot.hedge != hedge || lot.direction != lotDirection) continue;
    if (exchange == 0) {
      const bool today = lot.openDate == fillDate;
      if (offset == '2' && !today) continue;
      if (offset == '1' && today) continue;
    }
    const int take = std::min(left, lot.volume - lot.matched);
    if (take <= 0) continue;
    lot.matched += take;
    left -= take;
    const double diff = lotDirection == '1' ? price - lot.price : lot.price - price;
    // Example: a long lot at 100 with unit 10, closed by a sell of 3 at 105, gives 10*5*3 = 150.
    // Any volume left over after all lots are used adds no profit.
    profit += static_cast<double>(lot.unit) * diff * take;
  }
  if (!fillNo.empty()) closingFills_.emplace(std::string(fillNo), profit);
  return profit;
}

void LocalBooks::ResetMatching() {
  std::lock_guard<std::mutex> g(m_);
  for (OpenLot& lot : lots_) lot.matched = 0;
  closingFills_.clear();
}

std::map<std::string, double> LocalBooks::ClosedProfits() const {
  std::lock_guard<std::mutex> g(m_);
  return std::map<std::string, double>(closingFills_.begin(), closingFills_.end());
}

// An empty trade number never matches. Otherwise the first lot with that number gives its price.
std::optional<double> LocalBooks::LotPrice(std::string_view tradeNo) const {
  std::lock_guard<std::mutex> g(m_);
  for (const OpenLot& lot : lots_)
    if (!tradeNo.empty() && lot.tradeNo == tradeNo) return lot.price;
  return std::nullopt;
}

std::vector<OpenLot> LocalBooks::Lots() const {
  std::lock_guard<std::mutex> g(m_);
  return lots_;
}

// A negative count is taken as 0.
void LocalBooks::BeginDetails(int count) {
  std::lock_guard<std::mutex> g(m_);
  lots_.clear();
  // The orders' frozen amounts stay: the details name positions only.
  positionMargins_.clear();
  unpriced_.clear();
  detailsExpected_ = std::max(0, count);
}

int LocalBooks::DetailsExpected() const {
  std::lock_guard<std::mutex> g(m_);
  return detailsExpected_;
}

// The given margin is added as it is, with nothing computed from rates. The counter never drops
// below 0, so once the expected count reaches 0 every further record returns true.
bool LocalBooks::DetailRecord(const OpenLot& lot, double margin, double secondAmount, int marginMode,
                              std::string_view variety) {
  (void)secondAmount;
  std::lock_guard<std::mutex> g(m_);
  if (detailsExpected_ > 0) --detailsExpected_;
  lots_.push_back(lot);
  if (lot.volume != 0) {
    BookEvent e;
    e.contract = lot.contract;
    e.hedge = lot.hedge;
    e.marginMode = marginMode;
    e.variety = std::string(variety);
    MarginEntry& m = positionMargins_[Key(e)];
    m.mode = marginMode;
    (lot.direction == '1' ? m.longMargin : m.shortMargin) += margin;
    (lot.direction == '1' ? m.longLots : m.shortLots) += lot.volume;
  }
  return detailsExpected_ == 0;
}

// Each lot adds only its unmatched volume. The open price is averaged by volume: 2 lots at 100
// followed by 3 at 110 give (200+330)/5 = 106. The exchange and unit come from the key's first
// lot.
std::vector<KXTD_Position> LocalBooks::Positions(std::string_view today) const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<KXTD_Position> out;
  std::map<std::string, size_t> index;
  for (const OpenLot& lot : lots_) {
    const int open = lot.volume - lot.matched;
    if (open <= 0) continue;
    const std::string key = lot.contract + "-" + lot.direction + "-" + lot.hedge;
    auto it = index.find(key);
    if (it == index.end()) {
      KXTD_Position p{};
      CopyField(p.m_szContract, lot.contract);
      p.m_cDirection = lot.direction;
      p.m_cHedge = lot.hedge;
      p.m_nExchange = lot.exchange;
      p.m_nUnit = lot.unit;
      index[key] = out.size();
      out.push_back(p);
      it = index.find(key);
    }
    KXTD_Position& p = out[it->second];
    const double held = p.m_nVolume;
    if (auto avg = SafeDivide(held * p.m_dOpenPrice + open * lot.price, held + open)) p.m_dOpenPrice = *avg;
    p.m_dPositionPrice = p.m_dOpenPrice;
    p.m_nVolume += open;
    p.m_nClosable += open;
    if (lot.openDate == today) {
      p.m_nTodayVolume += open;
      p.m_nTodayClosable += open;
    }
  }
  return out;
}

// Every amount and list is reset, but mode_ is kept.
void LocalBooks::Clear() {
  std::lock_guard<std::mutex> g(m_);
  copy_.clear();
  positionMargins_.clear();
  orderMargins_.clear();
  frozenOrders_.clear();
  unpriced_.clear();
  lots_.clear();
  closingFills_.clear();
  detailsExpected_ = 0;
  frozenMargin_ = frozenCommission_ = margin_ = commission_ = closedProfit_ = floating_ = equity_ = available_ = 0;
}

}  // namespace kx::engine
