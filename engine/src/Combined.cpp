/*
 * Pairs the position details of combination legs into combined positions and keeps those pairs for
 * display. BeginList sets how many details to expect. Each AddDetail or Skip counts one down and
 * returns true once all have come. An unpaired leg waits in waiting_ until a detail of the other
 * leg arrives with the opposite direction, the same hedge and the same pairing text. A pair then
 * adds both legs to singles_ and their price difference to combined_, or, for a closing trade,
 * reduces the combination. Finish, HoldClosable and GiveBack adjust closable lots, RevalueLegs
 * reprices legs, and Rows derives the view from both lists under the one mutex.
 */
#include "Combined.h"

#include <algorithm>

#include "ContractFacts.h"
#include "PositionTexts.h"
#include "Positions.h"
#include "SafeText.h"

namespace kx::engine {

namespace {

// Any direction other than '1' counts as short, so its opposite is '1'.
char Opposite(char direction) { return direction == '1' ? '3' : '1'; }

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Sums lots in 64 bits and saturates at plus or minus 2,000,000,000 instead of overflowing int.
int AddLots(long long a, long long b) {
  const long long sum = a + b;
  return sum > 2000000000LL ? 2000000000 : sum < -2000000000LL ? -2000000000 : static_cast<int>(sum);
}

// The price of v1 lots at p1 and v2 lots at p2 weighted by unit x volume; p1 when the weights
// cancel out.
double Weighted(double p1, int v1, double p2, int v2, int unit) {
  // The same w scales every term, so the result equals the volume-weighted mean. For example, 2
  // lots at 100 and 3 at 110 give (200 + 330) / 5 = 106 for any unit.
  const double w = unit > 0 ? unit : 1;
  return SafeDivide(w * v1 * p1 + w * v2 * p2, w * v1 + w * v2).value_or(p1);
}

// "%.2f" without a trailing ".00"; with `zero`, a value that rounds to 0 shows "0.00".
std::string Price(double v, bool zero = false) {
  // For example, 12.00 shows "12" and 12.50 shows "12.50". A value of 0.004 shows "0" unless
  // `zero` is set, which keeps "0.00".
  std::string t = Fmt("%.2f", v);
  if (t == "-0.00") t = "0.00";
  if (zero && t == "0.00") return t;
  if (t.size() > 3 && t.compare(t.size() - 3, 3, ".00") == 0) t.resize(t.size() - 3);
  return t;
}

}  // namespace

// The eight column texts of one combined row. A missing current difference shows as "0.00".
std::vector<std::string> CombinedColumns(const CombinedRow& r) {
  return {r.name,
          r.direction == '1' ? ptext::kLongText : ptext::kShortText,
          Fmt("%d", r.volume),
          Fmt("%d", r.closable),
          Price(r.openDifference),
          Price(r.currentDifference.value_or(0.0), true),
          Price(r.profit, true),
          r.hedge == '1' ? ptext::kSpeculationText : ptext::kHedgeText};
}

// Text before the first blank is skipped, so "SP a&b" splits into "a" and "b". Without a blank the
// whole name is split, and without '&' there is no pair.
std::optional<std::pair<std::string, std::string>> SplitCombination(std::string_view name) {
  const size_t blank = name.find(' ');
  const std::string_view rest = Trim(blank == std::string_view::npos ? name : name.substr(blank + 1));
  const size_t amp = rest.find('&');
  if (amp == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(Trim(rest.substr(0, amp))), std::string(Trim(rest.substr(amp + 1))));
}

// The key of one leg within one combination, so the same contract in two combinations stays apart.
std::string LegKey(std::string_view contract, char direction, char hedge, std::string_view text) {
  std::string k = PositionKey(contract, direction, hedge);
  k += '-';
  k += text;
  return k;
}

// Starts a new listing: every pair, leg and waiting detail from the previous one is dropped.
void CombinedStore::BeginList(int count) {
  std::lock_guard<std::mutex> g(m_);
  combined_.clear();
  singles_.clear();
  waiting_.clear();
  expected_ = std::max(0, count);
}

int CombinedStore::Expected() const {
  std::lock_guard<std::mutex> g(m_);
  return expected_;
}

// The caller holds m_. Once the count reaches 0 it stays there, so further details keep returning
// true.
bool CombinedStore::CountDownLocked() {
  if (expected_ > 0) --expected_;
  return expected_ == 0;
}

bool CombinedStore::Skip() {
  std::lock_guard<std::mutex> g(m_);
  return CountDownLocked();
}

// The caller holds m_. A new key is added only with a positive volume. An existing entry gets
// prices averaged over both volumes, lot counts summed with saturation and profits added. It is
// removed once its volume drops to zero or below.
void CombinedStore::Merge(std::vector<Entry>& list, Entry add) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.key == add.key; });
  if (it == list.end()) {
    if (add.pos.m_nVolume > 0) list.push_back(std::move(add));
    return;
  }
  KXTD_Position& p = it->pos;
  const KXTD_Position& a = add.pos;
  const int unit = p.m_nUnit ? p.m_nUnit : a.m_nUnit;
  p.m_dPositionPrice = Weighted(p.m_dPositionPrice, p.m_nVolume, a.m_dPositionPrice, a.m_nVolume, unit);
  p.m_dOpenPrice = Weighted(p.m_dOpenPrice, p.m_nVolume, a.m_dOpenPrice, a.m_nVolume, unit);
  p.m_nVolume = AddLots(p.m_nVolume, a.m_nVolume);
  p.m_nClosable = AddLots(p.m_nClosable, a.m_nClosable);
  p.m_nTodayVolume = AddLots(p.m_nTodayVolume, a.m_nTodayVolume);
  p.m_nTodayClosable = AddLots(p.m_nTodayClosable, a.m_nTodayClosable);
  p.m_dMtmProfit += a.m_dMtmProfit;
  p.m_dTbtProfit += a.m_dTbtProfit;
  if (p.m_nUnit == 0) p.m_nUnit = a.m_nUnit;
  if (p.m_nVolume <= 0) list.erase(it);
}

bool CombinedStore::AddDetail(const PositionDetail& d, std::string_view leg1, std::string_view leg2, bool closingTraded,
                              std::string_view today) {
  std::lock_guard<std::mutex> g(m_);
  // A detail of neither leg has no partner, so it is only counted.
  const std::string_view other = d.code == leg1 ? leg2 : d.code == leg2 ? leg1 : std::string_view();
  if (other.empty() || d.volume <= 0) return CountDownLocked();
  // The partner must carry the other leg's code, the opposite direction, the same hedge and the
  // same pairing text. Partners with equal keys are matched in arrival order.
  auto it = waiting_.find(LegKey(other, Opposite(d.direction), d.hedge, d.pairing));
  if (it == waiting_.end()) {
    // The other leg has not come yet: this one waits for it.
    waiting_[LegKey(d.code, d.direction, d.hedge, d.pairing)].push_back(d);
    return CountDownLocked();
  }
  const PositionDetail w = it->second.front();
  it->second.erase(it->second.begin());
  if (it->second.empty()) waiting_.erase(it);

  const PositionDetail& first = d.code == leg1 ? d : w;
  const PositionDetail& second = d.code == leg1 ? w : d;
  // The combination takes the direction of the leg marked "0" and otherwise that of the detail
  // that completed the pair.
  const char direction = first.legRole == "0"    ? first.direction
                         : second.legRole == "0" ? second.direction
                                                 : d.direction;
  const std::string name = d.combination;
  const std::string key = PositionKey(name, direction, d.hedge);
  // A closing trade only reduces an existing combination by d.volume, clamping its other lot
  // counts to the new volume. It adds no legs.
  if (closingTraded) {
    auto c = std::find_if(combined_.begin(), combined_.end(), [&](const Entry& e) { return e.key == key; });
    if (c != combined_.end()) {
      c->pos.m_nVolume = std::max(0, c->pos.m_nVolume - d.volume);
      c->pos.m_nClosable = std::min(+c->pos.m_nClosable, +c->pos.m_nVolume);
      c->pos.m_nTodayVolume = std::min(+c->pos.m_nTodayVolume, +c->pos.m_nVolume);
      c->pos.m_nTodayClosable = std::min(+c->pos.m_nTodayClosable, +c->pos.m_nVolume);
      if (c->pos.m_nVolume == 0) combined_.erase(c);
    }
    return CountDownLocked();
  }
  auto position = [&](const PositionDetail& x, std::string_view contract, char dir, int volume) {
    KXTD_Position p{};
    CopyField(p.m_szContract, contract);
    CopyField(p.m_szAccount, x.account);
    p.m_nExchange = x.exchange;
    p.m_cDirection = dir;
    p.m_cHedge = d.hedge;
    p.m_nUnit = x.unit;
    p.m_nVolume = p.m_nClosable = volume;
    // Lots count as today's only when a date is given and the leg was opened on it.
    if (!today.empty() && x.openDate == today) p.m_nTodayVolume = p.m_nTodayClosable = volume;
    return p;
  };
  for (const PositionDetail* leg : {&first, &second}) {
    Entry e;
    e.pos = position(*leg, leg->contract, leg->direction, leg->volume);
    e.pos.m_dPositionPrice = e.pos.m_dOpenPrice = leg->openPrice;
    e.name = name;
    e.code = leg->code;
    e.key = LegKey(leg->contract, leg->direction, d.hedge, name);
    Merge(singles_, std::move(e));
  }
  Entry c;
  c.pos = position(first, name, direction, d.volume);
  // The combination's price is the first leg's open price minus the second's. For example, 3500
  // and 3420 give 80.
  c.pos.m_dPositionPrice = c.pos.m_dOpenPrice = first.openPrice - second.openPrice;
  c.name = name;
  c.key = key;
  Merge(combined_, std::move(c));
  return CountDownLocked();
}

// Lots held by pending closes are taken off closable and today-closable, never below 0.
void CombinedStore::Finish(const std::vector<Hold>& holds) {
  std::lock_guard<std::mutex> g(m_);
  for (const Hold& h : holds) {
    const std::string key = PositionKey(h.name, h.positionDirection, h.hedge);
    for (Entry& e : combined_) {
      if (e.key != key) continue;
      e.pos.m_nClosable = std::max(0, e.pos.m_nClosable - h.volume);
      e.pos.m_nTodayClosable = std::max(0, e.pos.m_nTodayClosable - h.volume);
    }
  }
}

void CombinedStore::HoldClosable(std::string_view name, char positionDirection, char hedge, int volume) {
  if (volume <= 0) return;
  const std::string key = PositionKey(name, positionDirection, hedge);
  std::lock_guard<std::mutex> g(m_);
  for (Entry& e : combined_)
    if (e.key == key) e.pos.m_nClosable = std::max(0, e.pos.m_nClosable - volume);
}

// Returns lots released by a close, keeping closable no higher than the volume.
void CombinedStore::GiveBack(std::string_view name, char positionDirection, char hedge, int volume) {
  if (volume <= 0) return;
  const std::string key = PositionKey(name, positionDirection, hedge);
  std::lock_guard<std::mutex> g(m_);
  for (Entry& e : combined_)
    if (e.key == key) e.pos.m_nClosable = std::min(+e.pos.m_nVolume, AddLots(e.pos.m_nClosable, volume));
}

// p is the valuation price and f the fallback for profit. With both 0, profit drops to 0 and the
// last change reverses the old profit. For example, a long leg priced 100 with p = 105, 2 lots and
// unit 10 gets (105 - 100) * 20 = 100.
void CombinedStore::RevalueLegs(std::string_view contract, double p, double f) {
  std::lock_guard<std::mutex> g(m_);
  for (Entry& e : singles_) {
    KXTD_Position& pos = e.pos;
    if (FieldText(pos.m_szContract) != contract) continue;
    const double old = pos.m_dMtmProfit;
    pos.m_dValuationPrice = p;
    const double price = p != 0.0 ? p : f;
    if (price == 0.0) {
      pos.m_dMtmProfit = 0.0;
      pos.m_dLastChange = -old;
      continue;
    }
    const double lots = static_cast<double>(pos.m_nVolume) * pos.m_nUnit;
    const bool isLong = pos.m_cDirection == '1';
    // A leg without a position price or open price gets no profit of that kind rather than one
    // measured from 0.
    pos.m_dMtmProfit = pos.m_dPositionPrice == 0.0 ? 0.0
                                                   : (isLong ? price - pos.m_dPositionPrice : pos.m_dPositionPrice - price) * lots;
    pos.m_dTbtProfit = pos.m_dOpenPrice == 0.0 ? 0.0 : (isLong ? price - pos.m_dOpenPrice : pos.m_dOpenPrice - price) * lots;
    pos.m_dLastChange = pos.m_dMtmProfit - old;
    pos.m_dPositionValue = lots * price;
  }
}

int CombinedStore::Count() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(combined_.size());
}

bool CombinedStore::At(int i, KXTD_Position* out, std::string* name) const {
  std::lock_guard<std::mutex> g(m_);
  if (i < 0 || static_cast<size_t>(i) >= combined_.size()) return false;
  if (out) *out = combined_[static_cast<size_t>(i)].pos;
  if (name) *name = combined_[static_cast<size_t>(i)].name;
  return true;
}

bool CombinedStore::Get(std::string_view name, char direction, char hedge, KXTD_Position* out) const {
  const std::string key = PositionKey(name, direction, hedge);
  std::lock_guard<std::mutex> g(m_);
  for (const Entry& e : combined_) {
    if (e.key != key) continue;
    if (out) *out = e.pos;
    return true;
  }
  return false;
}

int CombinedStore::SingleCount() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(singles_.size());
}

bool CombinedStore::FindSingle(std::string_view contract, char direction, char hedge, std::string_view name,
                               KXTD_Position* out) const {
  const std::string key = LegKey(contract, direction, hedge, name);
  std::lock_guard<std::mutex> g(m_);
  for (const Entry& e : singles_) {
    if (e.key != key) continue;
    if (out) *out = e.pos;
    return true;
  }
  return false;
}

// The number of leg details still waiting for their partner, summed over all keys.
int CombinedStore::Waiting() const {
  std::lock_guard<std::mutex> g(m_);
  size_t n = 0;
  for (const auto& [key, list] : waiting_) n += list.size();
  return static_cast<int>(n);
}

std::vector<CombinedRow> CombinedStore::Rows() const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<CombinedRow> rows;
  for (const Entry& c : combined_) {
    CombinedRow r;
    r.name = c.name;
    r.direction = c.pos.m_cDirection;
    r.hedge = c.pos.m_cHedge;
    r.volume = c.pos.m_nVolume;
    r.closable = c.pos.m_nClosable;
    r.openDifference = c.pos.m_dOpenPrice;
    r.record = c.pos;
    // The legs of this combination: the first on the combination's side, the second opposite.
    const auto legs = SplitCombination(c.name);
    const Entry* first = nullptr;
    const Entry* second = nullptr;
    for (const Entry& s : singles_) {
      if (!legs || s.name != c.name || s.pos.m_cHedge != c.pos.m_cHedge) continue;
      // When several legs share the code, the first leg prefers one on the combination's side and
      // the second one on the opposite side.
      if (s.code == legs->first && (!first || s.pos.m_cDirection == c.pos.m_cDirection)) first = &s;
      if (s.code == legs->second && (!second || s.pos.m_cDirection != c.pos.m_cDirection)) second = &s;
    }
    // A difference needs a price of both legs.
    if (first && second && first->pos.m_dValuationPrice > 0 && second->pos.m_dValuationPrice > 0)
      r.currentDifference = first->pos.m_dValuationPrice - second->pos.m_dValuationPrice;
    // The profit is the sum of whichever legs were found, so a row with one leg shows only that
    // leg's profit.
    if (first) r.profit += first->pos.m_dMtmProfit;
    if (second) r.profit += second->pos.m_dMtmProfit;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Unlike BeginList, leaves no details expected.
void CombinedStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  combined_.clear();
  singles_.clear();
  waiting_.clear();
  expected_ = 0;
}

}  // namespace kx::engine
