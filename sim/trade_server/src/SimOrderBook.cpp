/*
 * Keeps a simulated account's orders, fills and request ledger, and answers order, cancel and
 * query messages with the reply sequences a trade server would send. All state is guarded by m_.
 * Methods that create fills collect pushes and (order, fill) copies under the lock, then call
 * Deliver, which runs the fill listener and the pusher. Order and Cancel return their answers and
 * pushes to the caller for the session to send. Fill, Reject and CancelByExchange send theirs
 * through the pusher, and pushes are built only while pushing_ is set.
 */
#include "sim/SimOrderBook.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"

namespace kx::sim {

namespace {

std::string Envelope(bool ok, const std::string& code, const std::string& text) {
  return std::string("10901=") + (ok ? "Y" : "N") + kSoh + "10902=" + code + kSoh + "10903=" + text + kSoh;
}

std::string F(const char* tag, const std::string& v) { return std::string(tag) + "=" + v + kSoh; }

// fmt must take one unsigned long long; for example "%06llu" with 42 gives 000042.
std::string Num(const char* fmt, uint64_t n) {
  char b[32];
  std::snprintf(b, sizeof b, fmt, static_cast<unsigned long long>(n));
  return b;
}

std::string Price(double p) {
  char b[40];
  std::snprintf(b, sizeof b, "%.2f", p);
  return b;
}

// Joins a static row's fields in their stored order.
std::string Body(const SimFields& row) {
  std::string b;
  for (const auto& [t, v] : row) b += t + "=" + v + kSoh;
  return b;
}

std::string CursorOf(const SimFields& row) {
  for (const auto& [t, v] : row)
    if (t == "10331") return v;
  return {};
}

std::string Clock() {
  platform::LocalTime t = platform::LocalNow();
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return b;
}

// A query answered as a trade server does: a header with 10029, then one message per row, each
// echoing the query's 10908 and, for a status poll, its 10330.
void Sequence(const std::string& type, const SimMessage& m, const std::string& account,
              const std::vector<std::string>& rows, SimReplies* out) {
  // The header carries the status envelope and row count, while each row message carries only the
  // echo, the account and the row.
  std::string echo = "10908=" + m.Field("10908") + kSoh;
  if (!m.Field("10330").empty()) echo += "10330=" + m.Field("10330") + kSoh;
  out->emplace_back(type, Envelope(true, "0", "OK") + echo + "10029=" + std::to_string(rows.size()) + kSoh +
                              "10001=" + account + kSoh);
  for (const std::string& r : rows) out->emplace_back(type, echo + "10001=" + account + kSoh + r);
}

// The rows after the one whose cursor is given (all when it is empty or unknown), at most limit
// of them when limit is positive.
std::vector<std::string> After(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& cursor,
                               int limit) {
  // When the cursor appears more than once, the last match sets the start. For example, cursors
  // c1, c2, c3 with cursor c1 and limit 1 give just the c2 row.
  size_t from = 0;
  if (!cursor.empty())
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].first == cursor) from = i + 1;
  std::vector<std::string> out;
  for (size_t i = from; i < rows.size() && (limit <= 0 || out.size() < static_cast<size_t>(limit)); ++i)
    out.push_back(rows[i].second);
  return out;
}

}  // namespace

SimOrderBook::SimOrderBook(std::string account) : account_(std::move(account)) {}

void SimOrderBook::SetAccount(const std::string& account) {
  std::lock_guard<std::mutex> g(m_);
  account_ = account;
}

void SimOrderBook::SetPushing(bool on) {
  std::lock_guard<std::mutex> g(m_);
  pushing_ = on;
}

bool SimOrderBook::pushing() const {
  std::lock_guard<std::mutex> g(m_);
  return pushing_;
}

void SimOrderBook::SetPusher(std::function<void(const std::string&, const std::string&)> p) {
  std::lock_guard<std::mutex> g(m_);
  pusher_ = std::move(p);
}

void SimOrderBook::SetFillListener(std::function<void(const SimOrder&, const SimFill&)> f) {
  std::lock_guard<std::mutex> g(m_);
  fillListener_ = std::move(f);
}

void SimOrderBook::SetAutoFill(bool on) {
  std::lock_guard<std::mutex> g(m_);
  autoFill_ = on;
}

void SimOrderBook::SetStaticRows(std::vector<SimFields> orders, std::vector<SimFields> fills) {
  std::lock_guard<std::mutex> g(m_);
  staticOrders_ = std::move(orders);
  staticFills_ = std::move(fills);
}

// Needs m_ held. The pointer points into orders_ and is invalidated by the next push_back.
SimOrder* SimOrderBook::Lookup(const std::string& orderNo) {
  for (SimOrder& o : orders_)
    if (o.orderNo == orderNo) return &o;
  return nullptr;
}

// 10061 reports open volume, clamped so it is never negative.
std::string SimOrderBook::OrderBody(const SimOrder& o) const {
  return F("10030", o.exchange) + F("10040", o.tradingCode) + F("10051", o.orderNo) + F("10062", o.exchangeNo) +
         F("10035", o.contract) + F("10208", o.time) + F("10331", o.cursor) + F("10038", o.direction) +
         F("10039", o.openClose) + F("10036", o.hedge) + F("10057", std::to_string(o.volume)) +
         F("10059", std::to_string(o.filled)) + F("10061", std::to_string(o.Open() > 0 ? o.Open() : 0)) +
         F("10063", std::to_string(o.cancelled)) + F("10058", Price(o.price)) + F("10053", std::to_string(o.status)) +
         F("10067", o.ref);
}

std::string SimOrderBook::FillBody(const SimFill& f) const {
  return F("10030", f.exchange) + F("10040", f.tradingCode) + F("10051", f.orderNo) + F("10064", f.fillNo) +
         F("10035", f.contract) + F("10012", f.date) + F("10093", f.time) + F("10038", f.direction) +
         F("10039", f.openClose) + F("10059", std::to_string(f.volume)) + F("10060", Price(f.price)) +
         F("10036", f.hedge) + F("10062", f.exchangeNo) + F("10331", f.cursor);
}

// Caller holds m_. Volume is clamped to the open amount, so 7 asked on an order with 5 open fills
// 5, and nothing happens when none is open.
void SimOrderBook::FillLocked(SimOrder& o, int volume, double price, SimReplies* out,
                              std::vector<std::pair<SimOrder, SimFill>>* made) {
  if (volume > o.Open()) volume = o.Open();
  if (volume <= 0) return;
  o.filled += volume;
  o.status = o.filled == o.volume ? kSimFilled : kSimPartFilled;
  SimFill f;
  f.fillNo = Num("T%06llu", nextFill_++);
  f.orderNo = o.orderNo;
  f.exchangeNo = o.exchangeNo;
  // Orders and fills draw cursors from one counter, so an order and its auto-fill get consecutive
  // numbers.
  f.cursor = Num("f%08llu", nextCursor_++);
  f.exchange = o.exchange;
  f.tradingCode = o.tradingCode;
  f.contract = o.contract;
  f.direction = o.direction;
  f.openClose = o.openClose;
  f.hedge = o.hedge;
  f.date = platform::FormatDay(platform::LocalNow());
  f.time = Clock();
  // A price of zero or below, as Order's auto-fill passes, fills at the order's own price.
  f.price = price > 0 ? price : o.price;
  f.volume = volume;
  fills_.push_back(f);
  // Copies of the order after this fill and of the fill itself, for the listener that Deliver
  // calls.
  made->emplace_back(o, f);
  // Each fill yields a fill push followed by an updated order push.
  if (pushing_) {
    out->emplace_back("11950", Envelope(true, "0", "OK") + F("10001", account_) + FillBody(f));
    out->emplace_back("16850", Envelope(true, "0", "OK") + F("10001", account_) + OrderBody(o));
  }
}

// Copies the callbacks under m_ and calls them unlocked, so a listener or pusher may call back
// into the book without deadlocking on the non-recursive mutex. The listener hears every fill
// before any push goes out.
void SimOrderBook::Deliver(const SimReplies& pushes, const std::vector<std::pair<SimOrder, SimFill>>& made) {
  std::function<void(const std::string&, const std::string&)> pusher;
  std::function<void(const SimOrder&, const SimFill&)> listener;
  {
    std::lock_guard<std::mutex> g(m_);
    pusher = pusher_;
    listener = fillListener_;
  }
  if (listener)
    for (const auto& [o, f] : made) listener(o, f);
  if (pusher)
    for (const auto& [type, body] : pushes) pusher(type, body);
}

// A non-null refuse gives the code and text of a rejection. The request is still recorded in the
// ledger, but no order is created or numbered.
SimReplies SimOrderBook::Order(const SimMessage& m, const std::pair<std::string, std::string>* refuse) {
  SimReplies out;
  std::vector<std::pair<SimOrder, SimFill>> made;
  {
    std::lock_guard<std::mutex> g(m_);
    SimLedgerEntry e;
    e.ref = m.Field("10067");
    e.contract = m.Field("10035");
    e.volume = std::atoi(m.Field("10057").c_str());
    if (refuse) {
      ledger_.push_back(e);
      out.emplace_back("11750", Envelope(false, refuse->first, refuse->second) +
                                    F("10908", m.Field("10908")) + F("10001", account_) + F("10067", e.ref));
      return out;
    }
    SimOrder o;
    // Order numbers are nextOrder_ as six digits, and the exchange number is the same with an X in
    // front.
    o.orderNo = Num("%06llu", nextOrder_++);
    o.exchangeNo = "X" + o.orderNo;
    o.cursor = Num("c%08llu", nextCursor_++);
    o.ref = e.ref;
    o.exchange = m.Field("10030");
    o.tradingCode = m.Field("10040");
    o.contract = e.contract;
    o.direction = m.Field("10038");
    o.openClose = m.Field("10039");
    o.hedge = m.Field("10036");
    o.time = Clock();
    o.price = std::atof(m.Field("10058").c_str());
    o.volume = e.volume;
    o.status = kSimResting;
    orders_.push_back(o);
    e.orderNo = o.orderNo;
    e.accepted = true;
    ledger_.push_back(e);
    // The accepted answer echoes volume and price exactly as sent, not as parsed by atoi and atof.
    out.emplace_back("11750", Envelope(true, "0", "OK") + F("10001", account_) + F("10051", o.orderNo) +
                                  F("10067", o.ref) + F("10035", o.contract) + F("10040", o.tradingCode) +
                                  F("10057", m.Field("10057")) + F("10058", m.Field("10058")));
    if (pushing_) out.emplace_back("16850", Envelope(true, "0", "OK") + F("10001", account_) + OrderBody(o));
    // The fill goes to the stored order, not the local copy o, so the book's order records the
    // filled volume.
    if (autoFill_) FillLocked(orders_.back(), o.volume, 0, &out, &made);
  }
  // The answers go back on the session; only the listener is told here.
  Deliver({}, made);
  return out;
}

SimReplies SimOrderBook::Cancel(const SimMessage& m) {
  SimReplies out;
  std::lock_guard<std::mutex> g(m_);
  const std::string no = m.Field("10051");
  SimOrder* o = Lookup(no);
  // An unknown order number gets a -1 answer echoing the request's numbers; a known one is always
  // acknowledged.
  if (!o) {
    out.emplace_back("13750", Envelope(false, "-1", "no such order") + F("10001", account_) + F("10051", no) +
                                  F("10062", m.Field("10062")));
    return out;
  }
  out.emplace_back("13750", Envelope(true, "0", "OK") + F("10001", account_) + F("10051", o->orderNo) +
                                F("10062", o->exchangeNo));
  // The request is taken; whether anything was left to cancel shows in the order's status.
  const bool open = o->Open() > 0;
  if (open) {
    o->cancelled += o->Open();
    o->status = o->filled > 0 ? kSimPartCancelled : kSimCancelled;
  }
  if (pushing_) {
    // The order push carries an OK envelope only when open volume was actually cancelled.
    const std::string env = open ? Envelope(true, "0", "OK") : Envelope(false, "-1", "order is final");
    out.emplace_back("11850", env + F("10001", account_) + OrderBody(*o));
  }
  return out;
}

SimReplies SimOrderBook::OrdersQuery(const SimMessage& m) {
  SimReplies out;
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::pair<std::string, std::string>> rows;
  // Static rows come first, then live orders, and a cursor can point into either list.
  for (const SimFields& r : staticOrders_) rows.emplace_back(CursorOf(r), Body(r));
  for (const SimOrder& o : orders_) rows.emplace_back(o.cursor, OrderBody(o));
  const std::string poll = m.Field("10330");
  // Only poll values 2 and 5 resume after the cursor in 10331 and honour the limit in 10332; other
  // queries list every row. A missing or zero limit means no limit.
  const bool statusPoll = poll == "2" || poll == "5";
  const int limit = statusPoll ? std::atoi(m.Field("10332").c_str()) : 0;
  Sequence("11450", m, account_, After(rows, statusPoll ? m.Field("10331") : std::string(), limit), &out);
  return out;
}

SimReplies SimOrderBook::FillsQuery(const SimMessage& m) {
  SimReplies out;
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const SimFields& r : staticFills_) rows.emplace_back(CursorOf(r), Body(r));
  for (const SimFill& f : fills_) rows.emplace_back(f.cursor, FillBody(f));
  // Fill queries resume from the cursor only for poll value 2 and are never limited.
  const bool poll = m.Field("10330") == "2";
  Sequence("11550", m, account_, After(rows, poll ? m.Field("10331") : std::string(), 0), &out);
  return out;
}

// Returns false for an unknown or final order or a non-positive volume. Otherwise it returns true,
// even if clamping leaves nothing to fill.
bool SimOrderBook::Fill(const std::string& orderNo, int volume, double price) {
  SimReplies pushes;
  std::vector<std::pair<SimOrder, SimFill>> made;
  {
    std::lock_guard<std::mutex> g(m_);
    SimOrder* o = Lookup(orderNo);
    if (!o || o->Final() || volume <= 0) return false;
    FillLocked(*o, volume, price, &pushes, &made);
  }
  Deliver(pushes, made);
  return true;
}

// Moves the open volume to cancelled and marks the order rejected without telling the listener.
// The push's N envelope carries text, or "rejected" when text is empty.
bool SimOrderBook::Reject(const std::string& orderNo, const std::string& text) {
  SimReplies pushes;
  {
    std::lock_guard<std::mutex> g(m_);
    SimOrder* o = Lookup(orderNo);
    if (!o || o->Final()) return false;
    o->cancelled += o->Open();
    o->status = kSimRejected;
    if (pushing_)
      pushes.emplace_back("16850", Envelope(false, "-1", text.empty() ? "rejected" : text) + F("10001", account_) +
                                       OrderBody(*o));
  }
  Deliver(pushes, {});
  return true;
}

// Works like Cancel but sends no answer. The only output is a push through the pusher, and it
// returns false when the order is unknown or final.
bool SimOrderBook::CancelByExchange(const std::string& orderNo) {
  SimReplies pushes;
  {
    std::lock_guard<std::mutex> g(m_);
    SimOrder* o = Lookup(orderNo);
    if (!o || o->Final()) return false;
    o->cancelled += o->Open();
    o->status = o->filled > 0 ? kSimPartCancelled : kSimCancelled;
    if (pushing_) pushes.emplace_back("11850", Envelope(true, "0", "OK") + F("10001", account_) + OrderBody(*o));
  }
  Deliver(pushes, {});
  return true;
}

// Returns copies taken under m_, so callers can read them while the book keeps changing.
std::vector<SimOrder> SimOrderBook::Orders() const {
  std::lock_guard<std::mutex> g(m_);
  return orders_;
}

std::vector<SimFill> SimOrderBook::Fills() const {
  std::lock_guard<std::mutex> g(m_);
  return fills_;
}

std::vector<SimLedgerEntry> SimOrderBook::Ledger() const {
  std::lock_guard<std::mutex> g(m_);
  return ledger_;
}

bool SimOrderBook::Find(const std::string& orderNo, SimOrder* out) const {
  std::lock_guard<std::mutex> g(m_);
  for (const SimOrder& o : orders_)
    if (o.orderNo == orderNo) {
      if (out) *out = o;
      return true;
    }
  return false;
}

// Searches newest first, so when a reference is reused the latest order wins. out may be null to
// only test existence.
bool SimOrderBook::FindByRef(const std::string& ref, SimOrder* out) const {
  std::lock_guard<std::mutex> g(m_);
  for (auto it = orders_.rbegin(); it != orders_.rend(); ++it)
    if (it->ref == ref) {
      if (out) *out = *it;
      return true;
    }
  return false;
}

}  // namespace kx::sim
