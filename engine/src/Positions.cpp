/*
 * Keeps the account's positions and fills in memory, each store behind its own mutex. A position
 * list arrives as BeginList(count) followed by ListRecord calls. Each record is normalised (unit,
 * profits, position price), merged by its contract-direction-hedge key, and counted down; when the
 * count reaches zero the working list is copied into the snapshot. Between lists, ApplyFill and
 * HoldClosable change the matching position in both the list and the snapshot. Revalue reprices a
 * contract's positions and adds the change to the running profit total. FillStore keeps fills in
 * arrival order, with a key-to-index map so that a repeated fill is updated or refused.
 */
#include "Positions.h"

#include <algorithm>
#include <cmath>

#include "SafeText.h"

namespace kx::engine {

namespace {

// Any character other than '1' maps to '1', so only '1' and '3' pair up. A closing fill or order
// carries the direction opposite to the position it closes, so its lookup key uses this.
char Opposite(char direction) { return direction == '1' ? '3' : '1'; }

// Lots added without running past the largest count a record holds.
int AddLots(int a, int b) {
  // Summing in 64 bits means the int cannot wrap before the clamp; for example 1,500,000,000 +
  // 1,000,000,000 gives 2,000,000,000 rather than a negative count.
  const long long sum = static_cast<long long>(a) + b;
  return sum > 2000000000LL ? 2000000000 : sum < -2000000000LL ? -2000000000 : static_cast<int>(sum);
}

// Linear search that rebuilds every element's key. The pointer returned points into the vector, so
// it is only usable under the store's lock and until the vector next grows or erases.
KXTD_Position* FindIn(std::vector<KXTD_Position>& v, std::string_view key) {
  for (KXTD_Position& p : v)
    if (PositionKey(FieldText(p.m_szContract), p.m_cDirection, p.m_cHedge) == key) return &p;
  return nullptr;
}

const KXTD_Position* FindIn(const std::vector<KXTD_Position>& v, std::string_view key) {
  // Reuses the mutable search; the result goes back as const, so callers cannot change the element
  // through it.
  return FindIn(const_cast<std::vector<KXTD_Position>&>(v), key);
}

}  // namespace

// For example, ("ab2501", '1', '3') gives "ab2501-1-3"; this text is the lookup key everywhere in
// the stores.
std::string PositionKey(std::string_view contract, char direction, char hedge) {
  std::string k(contract);
  k += '-';
  k += direction;
  k += '-';
  k += hedge;
  return k;
}

void PositionStore::SetAccount(std::string_view user) {
  std::lock_guard<std::mutex> g(m_);
  // The account text is written into every listed or newly opened record, cut to 31 characters.
  account_ = Cut(user, 31);
}

void PositionStore::BeginList(int count) {
  std::lock_guard<std::mutex> g(m_);
  list_.clear();
  total_ = 0.0;
  // A negative count is treated as zero. An empty list completes at once, so the snapshot is
  // emptied now instead of waiting for a record that will not come.
  expected_ = std::max(0, count);
  if (expected_ == 0) RebuildSnapshotLocked();
}

int PositionStore::Expected() const {
  std::lock_guard<std::mutex> g(m_);
  return expected_;
}

bool PositionStore::ListRecord(KXTD_Position rec, const std::optional<ContractFacts>& facts, int marketKind,
                               int tradeType, std::optional<double> rate) {
  // Market kind 1 forces hedge '1' and unit 1; a positive unit from the facts then overrides that
  // unit.
  if (marketKind == 1) {
    rec.m_cHedge = '1';
    rec.m_nUnit = 1;
  }
  if (facts) {
    if (facts->unit > 0) rec.m_nUnit = facts->unit;
    CopyField(rec.m_szDisplayName, facts->displayName);
  }
  const double p = rec.m_dValuationPrice, a = rec.m_dPositionPrice, o = rec.m_dOpenPrice;
  const bool isLong = rec.m_cDirection == '1';
  // The unit follows from the profit when nothing else tells it.
  if (rec.m_nUnit == 0 && rec.m_nVolume != 0 && p != a) {
    if (auto perUnit = SafeDivide(rec.m_dMtmProfit, isLong ? p - a : a - p)) {
      const double lots = std::trunc(*perUnit + 0.05);
      if (lots > -2e9 && lots < 2e9) rec.m_nUnit = static_cast<int>(lots) / rec.m_nVolume;
    }
  }
  // Market kind 2 recomputes both profits from prices times the currency rate (1 when none is
  // given). For example, short, position price 50, price 48, unit 10, volume 2, rate 1 gives 2 ×
  // 10 × 2 = 40. A zero unit zeroes only the tbt profit and keeps the received MTM profit.
  if (marketKind == 2 && p != 0.0) {
    const double r = rate.value_or(1.0);
    const double u = rec.m_nUnit, v = rec.m_nVolume;
    if (rec.m_nUnit == 0) {
      rec.m_dTbtProfit = 0.0;
    } else {
      rec.m_dMtmProfit = a > 0 ? r * (isLong ? p - a : a - p) * u * v : 0.0;
      rec.m_dTbtProfit = o > 0 ? r * (isLong ? p - o : o - p) * u * v : 0.0;
    }
  }
  // For trade type 201 the position price is derived back from the profit per lot. For example,
  // long, price 105, profit 500, volume 10, unit 10 gives perLot 5 and a position price of 100; a
  // short position adds perLot instead.
  if (tradeType == 201 && rec.m_nUnit != 0 && rec.m_nVolume != 0) {
    const double perLot = rec.m_dMtmProfit / rec.m_nVolume / rec.m_nUnit;
    rec.m_dPositionPrice = isLong ? p - perLot : perLot + p;
  }
  // All the normalising above works on the by-value copy, so the lock is held only for the merge.
  std::lock_guard<std::mutex> g(m_);
  CopyField(rec.m_szAccount, account_);
  // The count stops at zero. Each record beyond the announced count therefore also returns true
  // and rebuilds the snapshot.
  if (expected_ > 0) --expected_;
  const std::string key = PositionKey(FieldText(rec.m_szContract), rec.m_cDirection, rec.m_cHedge);
  if (KXTD_Position* old = FindIn(list_, key)) {
    // The later record of a key replaces the earlier one; its profit is counted once.
    total_ -= old->m_dMtmProfit;
    *old = rec;
  } else {
    list_.push_back(rec);
  }
  total_ += rec.m_dMtmProfit;
  if (expected_ != 0) return false;
  RebuildSnapshotLocked();
  return true;
}

// The caller must hold m_. The snapshot is a full copy; later ListRecord merges do not show in it
// until the next completion, although fills and holds change both vectors.
void PositionStore::RebuildSnapshotLocked() { snapshot_ = list_; }

int PositionStore::Count() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(list_.size());
}

// Indices follow arrival order. A replaced key keeps its slot, and a full close in ApplyFill
// shifts every later index down by one.
bool PositionStore::At(int i, KXTD_Position* out) const {
  std::lock_guard<std::mutex> g(m_);
  if (!out || i < 0 || static_cast<size_t>(i) >= list_.size()) return false;
  *out = list_[static_cast<size_t>(i)];
  return true;
}

bool PositionStore::Get(std::string_view key, KXTD_Position* out) const {
  std::lock_guard<std::mutex> g(m_);
  const KXTD_Position* p = FindIn(list_, key);
  // out is written only when the key is found, and must then point to storage.
  if (p) *out = *p;
  return p != nullptr;
}

bool PositionStore::GetSnapshot(std::string_view key, KXTD_Position* out) const {
  std::lock_guard<std::mutex> g(m_);
  // Reads the snapshot, which lags the list while a new position list is still arriving.
  const KXTD_Position* p = FindIn(snapshot_, key);
  if (p) *out = *p;
  return p != nullptr;
}

bool PositionStore::Floating(std::string_view key, KXTD_FloatingValue* out) const {
  std::lock_guard<std::mutex> g(m_);
  const KXTD_Position* p = FindIn(list_, key);
  if (!p) return false;
  out->m_dTbtProfit = p->m_dTbtProfit;
  out->m_dMtmProfit = p->m_dMtmProfit;
  out->m_dPositionValue = p->m_dPositionValue;
  return true;
}

int PositionStore::StockOpiVol(std::string_view contract, int exchange) const {
  std::lock_guard<std::mutex> g(m_);
  // Only the long position with hedge '1' is consulted. On exchanges 0, 101 and 102 the result
  // excludes today's closable volume: closable 10 with today closable 4 gives 6 there, and 10
  // elsewhere.
  const KXTD_Position* p = FindIn(list_, PositionKey(contract, '1', '1'));
  if (!p) return 0;
  if (exchange == 0 || exchange == 101 || exchange == 102) return p->m_nClosable - p->m_nTodayClosable;
  return p->m_nClosable;
}

void PositionStore::Open(KXTD_Position& p, const KXTD_Match& fill) {
  const double v = fill.m_nVolume, held = p.m_nVolume;
  // Volume-weighted averages are computed from the volume held before the counters grow. For
  // example, 2 held at 100 plus a fill of 3 at 105 gives (315 + 200) / 5 = 103.
  if (auto avg = SafeDivide(v * fill.m_dPrice + held * p.m_dPositionPrice, held + v)) p.m_dPositionPrice = *avg;
  if (auto avg = SafeDivide(v * fill.m_dPrice + held * p.m_dOpenPrice, held + v)) p.m_dOpenPrice = *avg;
  p.m_nVolume = AddLots(p.m_nVolume, fill.m_nVolume);
  p.m_nClosable = AddLots(p.m_nClosable, fill.m_nVolume);
  p.m_nTodayVolume = AddLots(p.m_nTodayVolume, fill.m_nVolume);
  p.m_nTodayClosable = AddLots(p.m_nTodayClosable, fill.m_nVolume);
}

void PositionStore::ApplyFill(const KXTD_Match& fill, int unit, std::string_view displayName) {
  // A fill with zero or negative volume changes nothing. Offset '0' opens a position; any other
  // offset closes the position of the opposite direction.
  if (fill.m_nVolume <= 0) return;
  const bool opening = fill.m_cOffset == '0';
  const std::string key =
      PositionKey(FieldText(fill.m_szContract), opening ? fill.m_cDirection : Opposite(fill.m_cDirection), fill.m_cHedge);
  std::lock_guard<std::mutex> g(m_);
  // The same change is applied to the list and the snapshot independently, since either may lack
  // the position.
  for (std::vector<KXTD_Position>* v : {&list_, &snapshot_}) {
    KXTD_Position* p = FindIn(*v, key);
    if (opening) {
      if (p) {
        Open(*p, fill);
      } else {
        // A new position starts with zero profits and takes its unit and display name from the
        // caller.
        KXTD_Position fresh{};
        CopyField(fresh.m_szContract, FieldText(fill.m_szContract));
        CopyField(fresh.m_szDisplayName, displayName);
        CopyField(fresh.m_szAccount, account_);
        fresh.m_nExchange = fill.m_nExchange;
        fresh.m_cDirection = fill.m_cDirection;
        fresh.m_cHedge = fill.m_cHedge;
        fresh.m_nUnit = unit;
        fresh.m_nVolume = fresh.m_nClosable = fresh.m_nTodayVolume = fresh.m_nTodayClosable = fill.m_nVolume;
        fresh.m_dPositionPrice = fresh.m_dOpenPrice = fill.m_dPrice;
        v->push_back(fresh);
      }
    } else if (p && p->m_nVolume == fill.m_nVolume) {
      if (v == &list_) total_ -= p->m_dMtmProfit;
      v->erase(v->begin() + (p - v->data()));
    }
    // A smaller closing fill leaves the position to the list that follows the re-query.
  }
}

void PositionStore::HoldClosable(std::string_view contract, char orderDirection, char hedge, std::string_view offset,
                                 int volume, int exchange) {
  // Zero or negative volume, an empty offset and opening orders (offset '0') hold nothing.
  if (volume <= 0 || offset.empty() || offset[0] == '0') return;
  const std::string key = PositionKey(contract, Opposite(orderDirection), hedge);
  std::lock_guard<std::mutex> g(m_);
  for (std::vector<KXTD_Position>* v : {&list_, &snapshot_}) {
    KXTD_Position* p = FindIn(*v, key);
    if (!p) continue;
    // For offset '1' on a nonzero exchange, older closable volume is used first. For example, with
    // closable 10, today closable 6 and volume 7, the older part 4 is less than 7, so today
    // closable becomes 10 − 7 = 3 and closable becomes 3. If all the volume is today's, only today
    // closable is reduced.
    if (offset[0] == '1') {
      if (exchange != 0) {
        if (p->m_nVolume == p->m_nTodayVolume) {
          p->m_nTodayClosable = std::max(0, p->m_nTodayClosable - volume);
        } else if (p->m_nClosable - p->m_nTodayClosable < volume) {
          p->m_nTodayClosable = volume > p->m_nClosable ? 0 : p->m_nClosable - volume;
        }
      }
      p->m_nClosable = std::max(0, p->m_nClosable - volume);
    } else {
      // Other closing offsets take the volume from both counters, each floored at zero.
      p->m_nClosable = std::max(0, p->m_nClosable - volume);
      p->m_nTodayClosable = std::max(0, p->m_nTodayClosable - volume);
    }
  }
}

double PositionStore::Revalue(std::string_view contract, double p, double f, double r, bool setValue) {
  // Covers both directions with both hedges of the contract, in a fixed order.
  static constexpr char kOrder[4][2] = {{'1', '1'}, {'1', '3'}, {'3', '3'}, {'3', '1'}};
  std::lock_guard<std::mutex> g(m_);
  double sum = 0.0;
  for (const auto& k : kOrder) {
    KXTD_Position* pos = FindIn(list_, PositionKey(contract, k[0], k[1]));
    if (!pos) continue;
    const double old = pos->m_dMtmProfit;
    // p is stored as the valuation price even when it is zero. f is used only to compute profits.
    pos->m_dValuationPrice = p;
    const double price = p != 0.0 ? p : f;
    // With no usable price the profit is dropped, and its whole old value counts as the change.
    if (price == 0.0) {
      pos->m_dMtmProfit = 0.0;
      pos->m_dLastChange = -old;
      sum += -old;
      continue;
    }
    const double lots = static_cast<double>(pos->m_nVolume) * pos->m_nUnit;
    const bool isLong = pos->m_cDirection == '1';
    // A zero reference price gives zero profit. For example, long, position price 100, price 102,
    // volume 3, unit 10, rate 1 gives 2 × 30 = 60.
    pos->m_dMtmProfit =
        pos->m_dPositionPrice == 0.0 ? 0.0 : r * (isLong ? price - pos->m_dPositionPrice : pos->m_dPositionPrice - price) * lots;
    pos->m_dTbtProfit =
        pos->m_dOpenPrice == 0.0 ? 0.0 : r * (isLong ? price - pos->m_dOpenPrice : pos->m_dOpenPrice - price) * lots;
    pos->m_dLastChange = pos->m_dMtmProfit - old;
    if (setValue) pos->m_dPositionValue = lots * price;
    sum += pos->m_dLastChange;
  }
  // lastChange_ holds the change of the latest call only, while total_ accumulates all changes.
  lastChange_ = sum;
  total_ += sum;
  return sum;
}

double PositionStore::RecountTotal() {
  std::lock_guard<std::mutex> g(m_);
  total_ = 0.0;
  // Rebuilds the total from scratch, replacing whatever the incremental updates left in it.
  for (const KXTD_Position& p : list_) total_ += p.m_dMtmProfit;
  return total_;
}

double PositionStore::Total() const {
  std::lock_guard<std::mutex> g(m_);
  return total_;
}

std::map<int, double> PositionStore::TotalsByCurrency(const ContractSource& contracts) const {
  std::vector<std::pair<std::string, double>> profits;
  {
    std::lock_guard<std::mutex> g(m_);
    for (const KXTD_Position& p : list_) {
      const double profit = p.m_dMtmProfit;  // packed: copied before it is passed on
      profits.emplace_back(FieldText(p.m_szContract), profit);
    }
  }
  std::map<int, double> totals;
  for (const auto& [contract, profit] : profits) {
    const auto facts = contracts.Find(contract);
    // A contract with no facts is totalled under currency 0.
    totals[facts ? facts->currency : 0] += profit;
  }
  return totals;
}

void PositionStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  list_.clear();
  snapshot_.clear();
  // account_ and lastChange_ survive a Clear.
  expected_ = 0;
  total_ = 0.0;
}

// ---------------------------------------------------------------- fills

std::string FillStore::Key(const KXTD_Match& m) {
  // A fill is identified by its fill number joined by '-' with its exchange order number.
  return std::string(FieldText(m.m_szFillNo)) + "-" + std::string(FieldText(m.m_szExchangeOrderNo));
}

void FillStore::BeginList(int count) {
  std::lock_guard<std::mutex> g(m_);
  list_.clear();
  index_.clear();
  // Unlike PositionStore, a zero count here completes nothing by itself. Completion is reported
  // only by the next ListRecord.
  expected_ = std::max(0, count);
}

int FillStore::Expected() const {
  std::lock_guard<std::mutex> g(m_);
  return expected_;
}

bool FillStore::ListRecord(const KXTD_Match& m) {
  std::lock_guard<std::mutex> g(m_);
  if (expected_ > 0) --expected_;
  auto it = index_.find(Key(m));
  if (it == index_.end()) {
    // The index stores the vector position. This holds because list_ only grows by appending
    // between clears.
    index_[Key(m)] = list_.size();
    list_.push_back(m);
  } else {
    // A known fill keeps its contract, numbers and closed profit; only the listed terms and
    // account are replaced. The call still counts down and can report completion.
    KXTD_Match& old = list_[it->second];
    old.m_dPrice = m.m_dPrice;
    old.m_nVolume = m.m_nVolume;
    old.m_cDirection = m.m_cDirection;
    old.m_cOffset = m.m_cOffset;
    old.m_cHedge = m.m_cHedge;
    old.m_nExchange = m.m_nExchange;
    std::memcpy(old.m_szAccount, m.m_szAccount, sizeof old.m_szAccount);
  }
  return expected_ == 0;
}

bool FillStore::Add(const KXTD_Match& m) {
  std::lock_guard<std::mutex> g(m_);
  // A pushed fill never touches expected_, so it does not affect list completion.
  if (index_.count(Key(m))) return false;
  index_[Key(m)] = list_.size();
  list_.push_back(m);
  return true;
}

int FillStore::Count() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(list_.size());
}

bool FillStore::At(int i, KXTD_Match* out) const {
  std::lock_guard<std::mutex> g(m_);
  if (!out || i < 0 || static_cast<size_t>(i) >= list_.size()) return false;
  *out = list_[static_cast<size_t>(i)];
  return true;
}

void FillStore::SetClosedProfit(std::string_view fillNo, float profit) {
  std::lock_guard<std::mutex> g(m_);
  // Matches on the fill number alone, so every stored fill with that number gets the profit,
  // whatever its exchange order number.
  for (KXTD_Match& m : list_)
    if (FieldText(m.m_szFillNo) == fillNo) m.m_fClosedProfit = profit;
}

void FillStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  list_.clear();
  index_.clear();
  expected_ = 0;
}

}  // namespace kx::engine
