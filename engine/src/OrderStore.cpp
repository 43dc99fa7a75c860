/*
 * Keeps the day's orders as owned Entry objects in list_, with three text maps (local, order and
 * exchange number) pointing into them. Every public method takes m_, and the *Locked helpers and
 * Index/Unindex assume it is already held. Any change to a stored order's numbers goes Unindex,
 * change, Index, so no map keeps a stale key. Store, ListRecord, Accept and ApplyFill each look up
 * by key to decide whether an incoming record joins an entry or becomes a new one. The generation
 * counter and the listed flag let Unknown find placed orders that no order list mentioned after a
 * reconnection.
 */
#include "OrderStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SafeText.h"

namespace kx::engine {

namespace {

// Reads the leading digits only, so "00123X" gives 123 and "" gives 0. It stops once the value
// passes 1e17; the next step can reach at most about 1e18, well inside long long.
long long Number(std::string_view s) {
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (v > 100000000000000000LL) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

// An empty text is not all digits, so an empty local number never raises highestListed_.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Besides the fields set here, every field is zero, so a blank order has no numbers, no contract
// and volume 0.
KXTD_Order BlankOrder() {
  KXTD_Order o{};
  o.m_cDirection = '1';
  o.m_nStatus = kStSent;
  o.m_nChaseNo = -1;
  o.m_nReverseNo = -1;
  o.m_nOrderKind = 1;
  o.m_nSource = 1;
  return o;
}

// Each number is copied only when the incoming one is non-empty, so a record without numbers never
// erases known ones. The exchange code travels together with the contract.
void MergeServerFields(KXTD_Order& to, const KXTD_Order& from) {
  if (from.m_szOrderNo[0]) CopyField(to.m_szOrderNo, FieldText(from.m_szOrderNo));
  if (from.m_szExchangeNo[0]) CopyField(to.m_szExchangeNo, FieldText(from.m_szExchangeNo));
  if (from.m_szContract[0]) {
    CopyField(to.m_szContract, FieldText(from.m_szContract));
    to.m_nExchange = from.m_nExchange;
  }
  // A record that carries no terms (a fill or a bare push) leaves the terms as they were.
  if (from.m_nVolume > 0) {
    to.m_dPrice = from.m_dPrice;
    to.m_cDirection = from.m_cDirection;
    CopyField(to.m_szOffset, FieldText(from.m_szOffset));
    CopyField(to.m_szHedge, FieldText(from.m_szHedge));
    to.m_nVolume = from.m_nVolume;
    to.m_nRemaining = from.m_nRemaining;
    to.m_nTraded = from.m_nTraded;
    to.m_nCancelled = from.m_nCancelled;
  }
  if (from.m_szTime[0]) CopyField(to.m_szTime, FieldText(from.m_szTime));
  if (from.m_szDate[0]) CopyField(to.m_szDate, FieldText(from.m_szDate));
  // Status and the accepted flag are taken from every record, even one that carries no terms.
  to.m_nStatus = from.m_nStatus;
  to.m_nAccepted = from.m_nAccepted;
  if (from.m_szErrorText[0]) CopyField(to.m_szErrorText, FieldText(from.m_szErrorText));
}

void OrderStore::SetTradeType(int t) {
  std::lock_guard<std::mutex> g(m_);
  tradeType_ = t;
}

void OrderStore::NewGeneration() {
  std::lock_guard<std::mutex> g(m_);
  ++generation_;
}

// An empty id never matches, so records without a number cannot join an unrelated entry.
OrderStore::Entry* OrderStore::FindLocked(Key k, std::string_view id) const {
  if (id.empty()) return nullptr;
  const auto& map = k == kByLocal ? byLocal_ : k == kByOrderNo ? byOrderNo_ : byExchange_;
  auto it = map.find(std::string(id));
  return it == map.end() ? nullptr : it->second;
}

// Also forces the last byte of the error text and of both notes to NUL, so these texts are always
// terminated in copies. A number already indexed for another entry has its map slot taken over by
// this one.
void OrderStore::Index(Entry* e) {
  // Fields the store does not keep are zero in every copy it hands out.
  std::memset(e->o.m_szHostArea, 0, sizeof e->o.m_szHostArea);
  e->o.m_nErrorCode = 0;
  std::memset(e->o.m_byReserved1, 0, sizeof e->o.m_byReserved1);
  std::memset(e->o.m_szRequestId, 0, sizeof e->o.m_szRequestId);
  std::memset(e->o.m_byReserved2, 0, sizeof e->o.m_byReserved2);
  e->o.m_szErrorText[127] = '\0';
  e->o.m_szNoteA[31] = e->o.m_szNoteB[31] = '\0';
  if (e->o.m_szLocalNo[0]) byLocal_[std::string(FieldText(e->o.m_szLocalNo))] = e;
  if (e->o.m_szOrderNo[0]) byOrderNo_[std::string(FieldText(e->o.m_szOrderNo))] = e;
  if (e->o.m_szExchangeNo[0]) byExchange_[std::string(FieldText(e->o.m_szExchangeNo))] = e;
}

// A slot is erased only while it still points at e, so an entry that lost a key to another leaves
// the other's slot intact. Call it before the numbers change, since it finds the slots by the
// current texts.
void OrderStore::Unindex(Entry* e) {
  auto drop = [e](std::unordered_map<std::string, Entry*>& map, std::string_view key) {
    auto it = map.find(std::string(key));
    if (it != map.end() && it->second == e) map.erase(it);
  };
  drop(byLocal_, FieldText(e->o.m_szLocalNo));
  drop(byOrderNo_, FieldText(e->o.m_szOrderNo));
  drop(byExchange_, FieldText(e->o.m_szExchangeNo));
}

void OrderStore::SortLocked() {
  // Sorts only for trade type 3, and only once no more than one list record is still due. The
  // stable sort orders entries by numeric order number; entries without a number read as 0 and
  // move to the front.
  if (tradeType_ != 3 || expected_ > 1) return;
  std::stable_sort(list_.begin(), list_.end(), [](const auto& a, const auto& b) {
    return Number(FieldText(a->o.m_szOrderNo)) < Number(FieldText(b->o.m_szOrderNo));
  });
}

// The entry is indexed before it is moved into list_; its raw pointer stays valid because the
// Entry object itself never moves.
void OrderStore::InsertLocked(std::unique_ptr<Entry> e) {
  Index(e.get());
  list_.push_back(std::move(e));
  SortLocked();
}

// Erasing the unique_ptr destroys the entry, so any raw pointer to it is dangling afterwards.
void OrderStore::Remove(Entry* e) {
  Unindex(e);
  list_.erase(std::remove_if(list_.begin(), list_.end(), [e](const auto& p) { return p.get() == e; }), list_.end());
}

// The local number is tried only when the incoming record has no order number. A record whose
// order number matches nothing becomes a new entry, even if its local number matches a stored
// order.
KXTD_Order OrderStore::StoreLocked(const KXTD_Order& in, int generation) {
  Entry* e = FindLocked(kByExchange, FieldText(in.m_szExchangeNo));
  if (!e) e = FindLocked(kByOrderNo, FieldText(in.m_szOrderNo));
  if (!e && !in.m_szOrderNo[0]) e = FindLocked(kByLocal, FieldText(in.m_szLocalNo));
  if (!e) {
    auto fresh = std::make_unique<Entry>();
    fresh->o = in;
    fresh->generation = generation;
    Entry* raw = fresh.get();
    InsertLocked(std::move(fresh));
    return raw->o;
  }
  KXTD_Order incoming = in;
  // A filled or partly filled order keeps its exchange number and traded volume.
  if (e->o.m_nStatus == kStFilled || e->o.m_nStatus == kStPartFilled) {
    if (e->o.m_szExchangeNo[0]) CopyField(incoming.m_szExchangeNo, FieldText(e->o.m_szExchangeNo));
    incoming.m_nTraded = std::max(+incoming.m_nTraded, +e->o.m_nTraded);
    // Remaining is clamped at 0 when the traded volume exceeds the incoming volume.
    incoming.m_nRemaining = std::max(0, incoming.m_nVolume - incoming.m_nTraded);
  }
  // Unindexed first because the merge may change the numbers the maps are keyed by.
  Unindex(e);
  MergeServerFields(e->o, incoming);
  // An existing local number is never overwritten; one is taken from the record only when the
  // entry had none.
  if (!e->o.m_szLocalNo[0] && in.m_szLocalNo[0]) CopyField(e->o.m_szLocalNo, FieldText(in.m_szLocalNo));
  Index(e);
  return e->o;
}

KXTD_Order OrderStore::Store(const KXTD_Order& in) {
  std::lock_guard<std::mutex> g(m_);
  return StoreLocked(in, generation_);
}

// No lookup is made: each call adds an entry. A second placement with the same local number takes
// over the local-number slot.
KXTD_Order OrderStore::StorePlaced(const KXTD_Order& in) {
  std::lock_guard<std::mutex> g(m_);
  auto fresh = std::make_unique<Entry>();
  fresh->o = in;
  fresh->generation = generation_;
  Entry* raw = fresh.get();
  InsertLocked(std::move(fresh));
  return raw->o;
}

std::optional<KXTD_Order> OrderStore::Find(Key k, std::string_view id) const {
  std::lock_guard<std::mutex> g(m_);
  if (Entry* e = FindLocked(k, id)) return e->o;
  return std::nullopt;
}

// f runs while m_ is held, and std::mutex is not recursive, so f must not call back into this
// store.
std::optional<KXTD_Order> OrderStore::Modify(Key k, std::string_view id, const std::function<void(KXTD_Order&)>& f) {
  std::lock_guard<std::mutex> g(m_);
  Entry* e = FindLocked(k, id);
  if (!e) return std::nullopt;
  Unindex(e);
  f(e->o);
  Index(e);
  return e->o;
}

int OrderStore::Count() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(list_.size());
}

bool OrderStore::At(int i, KXTD_Order* out) const {
  std::lock_guard<std::mutex> g(m_);
  if (!out || i < 0 || static_cast<size_t>(i) >= list_.size()) return false;
  *out = list_[static_cast<size_t>(i)]->o;
  return true;
}

std::vector<KXTD_Order> OrderStore::All() const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<KXTD_Order> v;
  v.reserve(list_.size());
  for (const auto& e : list_) v.push_back(e->o);
  return v;
}

// Trade types 2 and 201 allow withdrawal in statuses 1, 2, 3 and 6 with or without an exchange
// number. All other types need an exchange number and status 1, 2 or 3.
bool OrderStore::Withdrawable(Key k, std::string_view id) const {
  std::lock_guard<std::mutex> g(m_);
  const Entry* e = FindLocked(k, id);
  if (!e) return false;
  const int s = e->o.m_nStatus;
  if (tradeType_ == 2 || tradeType_ == 201) return s == 1 || s == 2 || s == 3 || s == 6;
  return e->o.m_szExchangeNo[0] != '\0' && (s == 1 || s == 2 || s == 3);
}

bool OrderStore::MarkSeen(std::string_view exchangeNo) {
  std::lock_guard<std::mutex> g(m_);
  return seen_.insert(std::string(exchangeNo)).second;
}

bool OrderStore::Seen(std::string_view exchangeNo) const {
  std::lock_guard<std::mutex> g(m_);
  return seen_.count(std::string(exchangeNo)) != 0;
}

KXTD_Order OrderStore::Accept(std::string_view local, std::string_view orderNo, std::string_view contract) {
  std::lock_guard<std::mutex> g(m_);
  Entry* placed = FindLocked(kByLocal, local);
  Entry* other = FindLocked(kByOrderNo, orderNo);
  // When both lookups find the same entry, it is treated as the placed order alone.
  if (other == placed) other = nullptr;
  if (placed && other) {
    // A push or a fill came first and created the order under its number: one order remains,
    // with what the server reported and what only this engine knows.
    KXTD_Order merged = placed->o;
    const KXTD_Order& pushed = other->o;
    CopyField(merged.m_szOrderNo, orderNo);
    if (pushed.m_szExchangeNo[0]) CopyField(merged.m_szExchangeNo, FieldText(pushed.m_szExchangeNo));
    merged.m_nStatus = pushed.m_nStatus;
    merged.m_nTraded = std::max(+merged.m_nTraded, +pushed.m_nTraded);
    merged.m_nCancelled = std::max(+merged.m_nCancelled, +pushed.m_nCancelled);
    // Example: volume 10, traded 4 and cancelled 2 leave remaining 4. The result never goes below
    // 0.
    merged.m_nRemaining = std::max(0, merged.m_nVolume - merged.m_nTraded - merged.m_nCancelled);
    if (pushed.m_szTime[0]) CopyField(merged.m_szTime, FieldText(pushed.m_szTime));
    merged.m_nAccepted = 1;
    // The pushed entry survives, keeping its place in list_ and its generation. Index then maps
    // the placed order's local number to it.
    Remove(placed);
    Unindex(other);
    other->o = merged;
    Index(other);
    return other->o;
  }
  if (placed) {
    Unindex(placed);
    // Only this path cuts the order number to 24 characters before copying it.
    CopyField(placed->o.m_szOrderNo, Cut(orderNo, 24));
    placed->o.m_nAccepted = 1;
    // Only an order not yet further along becomes "submitted": a repeated or late answer never
    // takes an order back.
    if (placed->o.m_nStatus == kStSent || placed->o.m_nStatus == kStRefused) placed->o.m_nStatus = kStSubmitted;
    Index(placed);
    return placed->o;
  }
  if (other) {
    Unindex(other);
    other->o.m_nAccepted = 1;
    // A pushed order that has no local number adopts the one from the answer.
    if (!other->o.m_szLocalNo[0]) CopyField(other->o.m_szLocalNo, local);
    Index(other);
    return other->o;
  }
  // Neither a placed nor a pushed order exists: a submitted, accepted placeholder keeps the
  // numbers until a push or list brings the terms.
  auto fresh = std::make_unique<Entry>();
  fresh->o = BlankOrder();
  CopyField(fresh->o.m_szLocalNo, local);
  CopyField(fresh->o.m_szOrderNo, orderNo);
  CopyField(fresh->o.m_szContract, contract);
  fresh->o.m_nStatus = kStSubmitted;
  fresh->o.m_nAccepted = 1;
  fresh->generation = generation_;
  Entry* raw = fresh.get();
  InsertLocked(std::move(fresh));
  return raw->o;
}

KXTD_Order OrderStore::ApplyFill(std::string_view orderNo, std::string_view exchangeNo, std::string_view contract,
                                 int exchange, int f) {
  std::lock_guard<std::mutex> g(m_);
  Entry* e = FindLocked(kByOrderNo, orderNo);
  // An unknown order number creates a filled entry whose volume stays 0, so later fills take the
  // volume-0 branch below.
  if (!e) {
    auto fresh = std::make_unique<Entry>();
    fresh->o = BlankOrder();
    CopyField(fresh->o.m_szOrderNo, orderNo);
    CopyField(fresh->o.m_szExchangeNo, exchangeNo);
    CopyField(fresh->o.m_szContract, contract);
    fresh->o.m_nExchange = exchange;
    fresh->o.m_nTraded = f;
    fresh->o.m_nStatus = kStFilled;
    fresh->generation = generation_;
    Entry* raw = fresh.get();
    InsertLocked(std::move(fresh));
    return raw->o;
  }
  KXTD_Order& o = e->o;
  if (o.m_nVolume == 0) {
    // An order known only from its fills: its volume is what was traded.
    o.m_nTraded = static_cast<int>(std::min<long long>(2000000000LL, static_cast<long long>(o.m_nTraded) + f));
    o.m_nRemaining = 0;
    o.m_nStatus = kStFilled;
  } else if (o.m_nCancelled > 0) {
    // The cancel answer came first and already counted the lots it did not cancel as traded:
    // traded and cancelled together never exceed the volume.
    const long long cap = std::max(0, o.m_nVolume - o.m_nCancelled);
    // Example: volume 10, cancelled 6, traded 3, fill 2 gives a cap of 4, so traded becomes 4
    // rather than 5.
    o.m_nTraded = static_cast<int>(std::min<long long>(cap, static_cast<long long>(o.m_nTraded) + f));
    o.m_nRemaining = 0;
    o.m_nStatus = kStCancelled;
  } else if (o.m_nRemaining <= f) {
    // A fill that covers all remaining lots marks the whole volume traded. Example: volume 10,
    // remaining 3, fill 5 gives traded 10.
    o.m_nTraded = o.m_nVolume;
    o.m_nRemaining = 0;
    o.m_nStatus = kStFilled;
  } else {
    // Example: volume 10, remaining 8, traded 2 and a fill of 3 give remaining 5 and traded 5.
    o.m_nRemaining -= f;
    o.m_nTraded = static_cast<int>(std::min<long long>(o.m_nVolume, static_cast<long long>(o.m_nTraded) + f));
    o.m_nStatus = kStPartFilled;
  }
  return o;
}

void OrderStore::BeginList(int count) {
  std::lock_guard<std::mutex> g(m_);
  expected_ = count;
  // Listed flags are cleared so Unknown can tell which entries this list mentions.
  for (auto& e : list_) e->listed = false;
}

int OrderStore::Expected() const {
  std::lock_guard<std::mutex> g(m_);
  return expected_;
}

KXTD_Order OrderStore::ListRecord(const KXTD_Order& rec) {
  std::lock_guard<std::mutex> g(m_);
  // The countdown stops at 0 even when more records arrive than the header announced.
  if (expected_ > 0) --expected_;
  const std::string_view local = FieldText(rec.m_szLocalNo);
  if (AllDigits(local)) highestListed_ = std::max(highestListed_, Number(local));
  Entry* e = FindLocked(kByLocal, local);
  // A local number of another session (same digits, another order number) is not this order.
  if (e && e->o.m_szOrderNo[0] && rec.m_szOrderNo[0] && FieldText(e->o.m_szOrderNo) != FieldText(rec.m_szOrderNo))
    e = nullptr;
  if (!e) e = FindLocked(kByOrderNo, FieldText(rec.m_szOrderNo));
  if (!e) e = FindLocked(kByExchange, FieldText(rec.m_szExchangeNo));
  if (!e) {
    auto fresh = std::make_unique<Entry>();
    fresh->o = rec;
    fresh->generation = generation_;
    fresh->listed = true;
    Entry* raw = fresh.get();
    InsertLocked(std::move(fresh));
    return raw->o;
  }
  Unindex(e);
  MergeServerFields(e->o, rec);
  if (!e->o.m_szLocalNo[0]) CopyField(e->o.m_szLocalNo, local);
  e->listed = true;
  Index(e);
  // Sorted again here because the merge may have given the entry a new order number.
  SortLocked();
  return e->o;
}

std::vector<std::string> OrderStore::Unknown() {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> v;
  for (auto& e : list_) {
    // Only sent orders that have no order number, are from an older generation and were not listed
    // qualify. Restamping the generation stops a repeat report until the next NewGeneration.
    if (e->o.m_nStatus == kStSent && e->generation < generation_ && !e->listed && !e->o.m_szOrderNo[0]) {
      v.emplace_back(FieldText(e->o.m_szLocalNo));
      e->generation = generation_;
    }
  }
  return v;
}

long long OrderStore::HighestListed() const {
  std::lock_guard<std::mutex> g(m_);
  return highestListed_;
}

// The generation, trade type and highestListed_ are kept across a clear.
void OrderStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  list_.clear();
  byLocal_.clear();
  byOrderNo_.clear();
  byExchange_.clear();
  seen_.clear();
  expected_ = 0;
}

}  // namespace kx::engine
