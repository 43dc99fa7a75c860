// Following the orders of one account: matching order answers to the orders routed, status
// and fill polls for servers that do not push, and the list of today's orders.
#include <algorithm>

#include "relay/accounts/OrderTracker.h"
#include "relay/accounts/TrackingTexts.h"

namespace kx::relay {

namespace t = track_text;

namespace {

std::string Str(std::string_view v) { return std::string(v); }
std::string Cut(std::string_view v, size_t n) { return Str(v.substr(0, n)); }
bool Has(const fix::MsgView& m, std::string_view tag) {
  for (size_t i = 1; i <= m.count; ++i)
    if (m.Tag(i) == tag) return true;
  return false;
}
int Int(const fix::MsgView& m, std::string_view tag) { return fix::GetFieldInt(fix::GetField(m, tag)); }
bool Refused(const fix::MsgView& m) { return fix::GetField(m, "10901") == "N"; }

// Statuses after which nothing more happens to an order: filled, cancelled, rejected, partly
// filled with the rest cancelled.
bool FinalStatus(int s) { return s == 0 || s == 5 || s == 7 || s == 10; }

void Put(std::string& body, std::string_view tag, std::string_view value) {
  body.append(tag).append("=").append(value).push_back('\x01');
}

// Adds a fill to its order once per fill number and never beyond the open volume, whether it came
// from a poll answer or a push. Returns the volume taken, 0 for a repeat, an over-fill or nothing.
int TakeFill(TrackedOrder& o, const fix::MsgView& m, std::string* fillNo, TrackerOut* out) {
  *fillNo = Cut(fix::GetField(m, "10064"), 40);
  const int volume = Int(m, "10059");
  if (volume <= 0) return 0;
  if (!fillNo->empty() && o.fillsSeen.count(*fillNo)) {
    out->log.push_back(std::string(t::kFillSeen) + o.orderNo + "][" + *fillNo + "]");
    return 0;
  }
  if (volume > o.Open()) {
    out->log.push_back(std::string(t::kOverFill) + o.orderNo + "][" + *fillNo + "]");
    return 0;
  }
  if (!fillNo->empty()) o.fillsSeen.insert(*fillNo);
  o.filled += volume;
  return volume;
}

}  // namespace

Tracking TrackingOf(std::string_view tt) {
  if (tt == "2" || tt == "5" || tt == "HS") return Tracking::kPolled;
  if (tt == "6") return Tracking::kPushed;
  return Tracking::kNone;
}

TrackedOrder* OrderTracker::Find(std::string_view orderNo) {
  if (orderNo.empty()) return nullptr;
  for (TrackedOrder& o : today_)
    if (o.orderNo == orderNo) return &o;
  return nullptr;
}

size_t OrderTracker::Outstanding() const {
  return static_cast<size_t>(std::count_if(today_.begin(), today_.end(), [](const TrackedOrder& o) { return o.outstanding; }));
}

size_t OrderTracker::IndexOf(std::string_view orderNo) const {
  for (size_t i = 0; i < today_.size(); ++i)
    if (today_[i].orderNo == orderNo) return i;
  return today_.size();
}

uint64_t OrderTracker::Routed(TrackedOrder o, uint64_t now) {
  // Without a reference no answer could ever be matched to it.
  if (o.ref.empty()) return 0;
  o.volume = std::max(0, o.volume);
  o.routedAt = now;
  o.seq = ++nextSeq_;
  o.lost = false;
  new_.push_back(std::move(o));
  if (new_.size() > kMaxNewOrders) new_.pop_front();
  return nextSeq_;
}

void OrderTracker::Forget(uint64_t seq) {
  if (seq == 0) return;
  auto it = std::find_if(new_.begin(), new_.end(), [&](const TrackedOrder& o) { return o.seq == seq; });
  if (it != new_.end()) new_.erase(it);
}

TrackerPush OrderTracker::OrderPush(const TrackedOrder& o, bool ok, std::string code, std::string text) const {
  TrackerPush p{"16850", ok, std::move(code), std::move(text), {}};
  const int remaining = std::max(0, o.Open());
  p.fields = {{"10030", o.exchange},   {"10040", o.tradingCode},
              {"10051", o.orderNo},    {"10062", o.exchangeNo},
              {"10035", o.contract},   {"10208", o.time},
              {"10038", o.direction},  {"10039", o.openClose},
              {"10036", o.hedge},      {"10057", std::to_string(o.volume)},
              {"10059", std::to_string(o.filled)}, {"10061", std::to_string(remaining)},
              {"10063", std::to_string(o.cancelled)}, {"10058", o.price},
              {"10053", std::to_string(o.status)}};
  return p;
}

void OrderTracker::SendStatusPoll(size_t i, const PollContext& ctx, uint64_t now, TrackerOut* out) {
  TrackedOrder& o = today_[i];
  // The server answers the order after the cursor: the nearest earlier order whose cursor is known.
  std::string cursor;
  for (size_t k = i; k-- > 0;)
    if (!today_[k].cursor.empty()) {
      cursor = today_[k].cursor;
      break;
    }
  std::string body;
  Put(body, "10001", ctx.account);
  Put(body, "10002", ctx.password);
  Put(body, "10049", ctx.today);
  Put(body, "10050", ctx.today);
  if (!cursor.empty()) Put(body, "10331", cursor);
  Put(body, "10330", o.cancelPoll ? "5" : "2");
  Put(body, "10332", "1");
  out->polls.push_back({"11400", std::move(body)});
  out->log.push_back(std::string(o.cancelPoll ? t::kCancelPoll : t::kOrderPoll) +
                     (cursor.empty() ? std::string(t::kNoCursor) : cursor + "]"));
  o.outstanding = true;
  o.lastPoll = now;
  if (o.gapMs == 0) o.gapMs = kFirstPollGapMs;
  pollOrder_.push_back(o.orderNo);
}

void OrderTracker::OrderAnswer(const fix::MsgView& m, Tracking mode, const PollContext& ctx, uint64_t now,
                               TrackerOut* out) {
  const std::string_view ref = fix::GetField(m, "10067");
  if (ref.empty()) {
    if (!Refused(m)) out->log.push_back(std::string(t::kNoReference) + Str(fix::GetField(m, "10051")) + "]");
    return;
  }
  // Several orders may share a reference: the oldest one was answered first.
  auto it = std::find_if(new_.begin(), new_.end(), [&](const TrackedOrder& o) { return o.ref == ref; });
  if (it == new_.end()) return;
  TrackedOrder o = std::move(*it);
  new_.erase(it);
  if (Refused(m)) {
    out->log.push_back(std::string(t::kAnswerRefused) + Str(ref) + "]");
    return;
  }
  out->log.push_back(std::string(t::kAnswerTaken) + Str(ref) + "]");
  // Accounts whose orders are not followed only needed the answer matched.
  if (mode == Tracking::kNone) return;
  o.orderNo = Cut(fix::GetField(m, "10051"), 45);
  o.tracked = true;
  o.lost = false;
  if (o.orderNo.empty()) return;
  if (inFlight_) out->log.push_back(std::string(t::kKeptAside) + o.orderNo);
  size_t i = IndexOf(o.orderNo);
  if (i == today_.size()) {
    today_.push_back(std::move(o));
  } else {
    // Already listed (a query was quicker than the answer): the listed record gains the tracking,
    // and fills are counted against the routed volume when the row gave less (or none).
    today_[i].ref = o.ref;
    today_[i].tracked = true;
    today_[i].volume = std::max(today_[i].volume, o.volume);
  }
  if (mode == Tracking::kPolled) {
    today_[i].orderPoll = true;
    today_[i].gapMs = kFirstPollGapMs;
    if (!today_[i].outstanding && Outstanding() < kMaxOutstandingPolls) SendStatusPoll(i, ctx, now, out);
  }
}

void OrderTracker::CancelAnswer(const fix::MsgView& m, const PollContext& ctx, uint64_t now, TrackerOut* out) {
  const std::string no = Str(fix::GetField(m, "10051"));
  if (Refused(m)) {
    out->log.push_back(std::string(t::kCancelRefused) + no + "]");
    return;
  }
  out->log.push_back(std::string(t::kCancelTaken) + no + "]");
  const size_t i = IndexOf(no);
  if (no.empty() || i == today_.size()) {
    out->log.push_back(std::string(t::kCancelUnknown) + no + "]");
    return;
  }
  TrackedOrder& o = today_[i];
  o.cancelPoll = true;
  o.gapMs = kFirstPollGapMs;
  if (!o.outstanding && Outstanding() < kMaxOutstandingPolls) SendStatusPoll(i, ctx, now, out);
}

void OrderTracker::AfterStatus(TrackedOrder& o, bool changed) {
  o.gapMs = changed ? kFirstPollGapMs : std::min<uint32_t>(o.gapMs ? o.gapMs * 2 : kFirstPollGapMs, kLongestPollGapMs);
  if (FinalStatus(o.status)) o.orderPoll = o.cancelPoll = false;
}

void OrderTracker::StatusPollAnswer(const fix::MsgView& m, uint64_t now, TrackerOut* out) {
  (void)now;
  // Answers come in the order the polls went out: a header (or a refusal) answers the oldest.
  if (Has(m, "10029") || Refused(m)) {
    if (!pollOrder_.empty()) {
      if (TrackedOrder* o = Find(pollOrder_.front())) {
        o->outstanding = false;
        // Nothing listed for it: no change, so it waits longer like a resting order.
        if (!Refused(m) && Int(m, "10029") == 0) AfterStatus(*o, false);
      }
      pollOrder_.pop_front();
    }
    if (Refused(m)) out->log.push_back(std::string(t::kStatusPollFailed) + Str(fix::GetField(m, "10903")) + "]");
    return;
  }
  TrackedOrder* op = Find(fix::GetField(m, "10051"));
  if (!op || !(op->orderPoll || op->cancelPoll)) return;
  TrackedOrder& o = *op;
  o.outstanding = false;
  const int status = Int(m, "10053");
  bool changed = false;
  if (status == 7) {
    changed = o.status != 7;
    o.status = 7;
    o.cancelled = std::max(0, o.volume - o.filled);
    o.cursor = Cut(fix::GetField(m, "10331"), 100);
    if (changed) out->pushes.push_back(OrderPush(o, false, "-1", t::kRejected));
  } else {
    const std::string_view exchangeNo = fix::GetField(m, "10062");
    if (exchangeNo.empty()) {
      out->log.push_back(std::string(t::kNoExchangeNo) + o.orderNo + "]");
      AfterStatus(o, false);
      return;
    }
    changed = o.status != status || o.exchangeNo != exchangeNo;
    o.status = status;
    o.exchangeNo = Cut(exchangeNo, 21);
    o.cursor = Cut(fix::GetField(m, "10331"), 100);
    if (status == 5 || status == 10) {
      const int c = Int(m, "10063");
      const int rest = std::max(0, o.volume - o.filled);
      o.cancelled = c >= 0 && c <= o.volume ? c : rest;
    }
    if (changed) out->pushes.push_back(OrderPush(o, true, "0", "OK"));
  }
  if (o.cancelPoll) {
    const int filledThere = std::max(o.filled, Int(m, "10059"));
    if (status == 5 || status == 10) {
      TrackerPush p = OrderPush(o, true, "0", "OK");
      p.type = "11850";
      out->pushes.push_back(std::move(p));
      o.cancelPoll = false;
    } else if (status == 0 || (o.volume > 0 && filledThere >= o.volume)) {
      TrackerPush p = OrderPush(o, false, "-1", t::kAllFilled);
      p.type = "11850";
      out->pushes.push_back(std::move(p));
      o.cancelPoll = false;
    } else if (status == 7) {
      o.cancelPoll = false;
    }
  }
  AfterStatus(o, changed);
}

void OrderTracker::FillPollAnswer(const fix::MsgView& m, TrackerOut* out) {
  if (Has(m, "10029") || Refused(m)) {
    fillPollOutstanding_ = false;
    if (Refused(m)) out->log.push_back(std::string(t::kFillPollFailed) + Str(fix::GetField(m, "10903")) + "]");
    return;
  }
  const std::string_view cursor = fix::GetField(m, "10331");
  if (!cursor.empty()) fillsCursor_ = Cut(cursor, 200);
  TrackedOrder* op = Find(fix::GetField(m, "10051"));
  // Orders known only from a list had their fills counted in that list already.
  if (!op || !op->tracked) return;
  TrackedOrder& o = *op;
  std::string fillNo;
  const int volume = TakeFill(o, m, &fillNo, out);
  if (volume == 0) return;
  o.remaining = std::max(0, o.Open());
  // A fill is a change: the status that goes with it is asked for soon.
  o.gapMs = kFirstPollGapMs;
  TrackerPush p{"11950", true, "0", "OK", {}};
  p.fields = {{"10030", o.exchange},
              {"10040", o.tradingCode},
              {"10051", o.orderNo},
              {"10064", fillNo},
              {"10062", o.exchangeNo},
              {"10035", o.contract},
              {"10012", Str(fix::GetField(m, "10012"))},
              {"10093", Str(fix::GetField(m, "10093"))},
              {"10038", o.direction},
              {"10039", o.openClose},
              {"10059", std::to_string(volume)},
              {"10036", o.hedge},
              {"10060", Str(fix::GetField(m, "10060"))}};
  out->pushes.push_back(std::move(p));
}

void OrderTracker::Push(const fix::MsgView& m, TrackerOut* out) {
  const std::string_view type = m.Value(3);
  TrackedOrder* op = Find(fix::GetField(m, "10051"));
  if (!op) return;
  TrackedOrder& o = *op;
  if (type == "16850") {
    if (Refused(m)) {
      o.status = 7;
      o.cancelled = std::max(0, o.volume - o.filled);
    } else {
      const std::string_view x = fix::GetField(m, "10062");
      if (!x.empty()) o.exchangeNo = Cut(x, 21);
      const int s = Int(m, "10053");
      if (s >= 0) o.status = s;
    }
  } else if (type == "11850") {
    if (Refused(m)) return;
    o.status = 5;
    const int c = Int(m, "10063");
    o.cancelled = c >= 0 && c <= o.volume ? c : std::max(0, o.volume - o.filled);
  } else if (type == "11950") {
    std::string fillNo;
    if (TakeFill(o, m, &fillNo, out) == 0) return;
  }
  o.remaining = std::max(0, o.Open());
}

void OrderTracker::RunPolls(const PollContext& ctx, uint64_t now, TrackerOut* out) {
  size_t outstanding = 0;
  for (TrackedOrder& o : today_) {
    // A poll whose answer never came (lost with a link, or ignored) stops blocking its order.
    if (o.outstanding && now - o.lastPoll >= kPollLostMs) o.outstanding = false;
    outstanding += o.outstanding;
  }
  if (outstanding == 0) pollOrder_.clear();
  for (size_t i = 0; i < today_.size() && outstanding < kMaxOutstandingPolls; ++i) {
    TrackedOrder& o = today_[i];
    if (!(o.orderPoll || o.cancelPoll) || o.outstanding) continue;
    if (now - o.lastPoll <= (o.gapMs ? o.gapMs : kFirstPollGapMs)) continue;
    SendStatusPoll(i, ctx, now, out);
    ++outstanding;
  }
  if (fillPollOutstanding_ && now - lastFillPoll_ >= kPollLostMs) fillPollOutstanding_ = false;
  if (recovering_ || fillPollOutstanding_ || now - lastFillPoll_ <= kFillPollGapMs) return;
  const bool open = std::any_of(today_.begin(), today_.end(), [](const TrackedOrder& o) { return o.tracked && o.Open() > 0; });
  if (!open) return;
  std::string body;
  Put(body, "10001", ctx.account);
  Put(body, "10002", ctx.password);
  Put(body, "10049", ctx.today);
  Put(body, "10050", ctx.today);
  Put(body, "10330", "2");
  if (!fillsCursor_.empty()) Put(body, "10331", fillsCursor_);
  out->polls.push_back({"11500", std::move(body)});
  lastFillPoll_ = now;
  fillPollOutstanding_ = true;
}

int OrderTracker::OpenCloseToday(std::string_view exchange, std::string_view contract,
                                 std::string_view direction) const {
  int lots = 0;
  for (const TrackedOrder& o : today_)
    if (o.exchange == exchange && o.contract == contract && o.direction != direction && o.openClose == "2")
      lots += std::max(0, o.Open());
  return lots;
}

uint32_t OrderTracker::NextDue(uint64_t now) const {
  uint64_t due = UINT64_MAX;
  auto at = [&](uint64_t when) { due = std::min(due, when > now ? when - now : 0); };
  bool open = false;
  for (const TrackedOrder& o : today_) {
    open = open || (o.tracked && o.Open() > 0);
    if (!(o.orderPoll || o.cancelPoll)) continue;
    at(o.outstanding ? o.lastPoll + kPollLostMs : o.lastPoll + (o.gapMs ? o.gapMs : kFirstPollGapMs) + 1);
  }
  if (open && !recovering_) at(fillPollOutstanding_ ? lastFillPoll_ + kPollLostMs : lastFillPoll_ + kFillPollGapMs + 1);
  return due > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(due);
}

void OrderTracker::ListSent() {
  inFlight_ = true;
  incoming_.clear();
  expected_ = -1;
  received_ = 0;
}

void OrderTracker::ListHeader(int expected) {
  if (!inFlight_) return;
  incoming_.clear();
  received_ = 0;
  expected_ = std::max(0, expected);
  if (expected_ == 0) FinishList();
}

void OrderTracker::ListRow(const fix::MsgView& m, std::string contractForClient) {
  if (!inFlight_ || expected_ < 0) return;
  TrackedOrder o;
  o.exchange = Str(fix::GetField(m, "10030"));
  o.tradingCode = Cut(fix::GetField(m, "10040"), 10);
  o.orderNo = Cut(fix::GetField(m, "10051"), 45);
  o.exchangeNo = Cut(fix::GetField(m, "10062"), 21);
  o.contract = Cut(contractForClient, 80);
  o.time = Cut(fix::GetField(m, "10208"), 20);
  o.cursor = Cut(fix::GetField(m, "10331"), 100);
  o.direction = Cut(fix::GetField(m, "10038"), 1);
  o.openClose = Cut(fix::GetField(m, "10039"), 1);
  o.hedge = Str(fix::GetField(m, "10036"));
  o.volume = std::max(0, Int(m, "10057"));
  // A row claiming more filled than its volume is garbage on that point: the fills this relay
  // counts against the order may never exceed its volume.
  o.filled = std::clamp(Int(m, "10059"), 0, o.volume);
  o.remaining = std::max(0, Int(m, "10061"));
  o.cancelled = std::max(0, Int(m, "10063"));
  o.price = Cut(fix::GetField(m, "10058"), 24);
  o.status = Int(m, "10053");
  // An order listed twice is one order: the later row is the newer word on it.
  auto same = std::find_if(incoming_.begin(), incoming_.end(),
                           [&](const TrackedOrder& x) { return !o.orderNo.empty() && x.orderNo == o.orderNo; });
  if (same != incoming_.end()) *same = std::move(o);
  else incoming_.push_back(std::move(o));
  if (++received_ >= expected_) FinishList();
}

void OrderTracker::FinishList() {
  std::vector<TrackedOrder> next = std::move(incoming_);
  incoming_.clear();
  for (TrackedOrder& n : next) {
    TrackedOrder* old = Find(n.orderNo);
    if (!old) continue;
    // What this relay told the client and what it still waits for stays as it was.
    n.ref = old->ref;
    n.routedAt = old->routedAt;
    n.tracked = old->tracked;
    n.orderPoll = old->orderPoll;
    n.cancelPoll = old->cancelPoll;
    n.outstanding = old->outstanding;
    n.lastPoll = old->lastPoll;
    n.gapMs = old->gapMs;
    if (old->tracked) {
      // The fills counted so far were counted against this volume; a row that lists the order
      // with less (or none) must not leave it over-filled.
      n.volume = std::max(n.volume, old->volume);
      n.filled = old->filled;
      n.fillsSeen = std::move(old->fillsSeen);
      n.cancelled = std::min(n.cancelled, std::max(0, n.volume - n.filled));
      n.remaining = std::max(0, n.Open());
    }
  }
  // Tracked orders the server had not listed yet (answered after it built the list) stay.
  for (TrackedOrder& o : today_) {
    if (!o.tracked) continue;
    const bool listed = std::any_of(next.begin(), next.end(), [&](const TrackedOrder& n) { return n.orderNo == o.orderNo; });
    if (!listed) next.push_back(std::move(o));
  }
  today_ = std::move(next);
  inFlight_ = false;
  expected_ = -1;
  received_ = 0;
}

void OrderTracker::ListAbandoned() {
  inFlight_ = false;
  incoming_.clear();
  expected_ = -1;
  received_ = 0;
}

void OrderTracker::LinkLost(uint64_t now, TrackerOut* out) {
  for (TrackedOrder& o : today_) o.outstanding = false;
  pollOrder_.clear();
  fillPollOutstanding_ = false;
  // Their answers went with the link, not their orders: the server may hold them, filled or not.
  for (TrackedOrder& o : new_) {
    if (o.lost) continue;
    o.lost = true;
    o.lostAt = now;
    out->log.push_back(std::string(t::kLostKept) + o.ref + "]");
  }
  RecoveryAbandoned();
}

bool OrderTracker::StartDay(std::string_view day) {
  if (day_ == day) return false;
  const bool had = !day_.empty();
  day_ = std::string(day);
  if (!had) return false;
  today_.clear();
  incoming_.clear();
  inFlight_ = false;
  expected_ = -1;
  received_ = 0;
  pollOrder_.clear();
  fillsCursor_.clear();
  lastFillPoll_ = 0;
  fillPollOutstanding_ = false;
  return true;
}

void OrderTracker::Clear() {
  // Numbers are never reused: a request of the old session still queued must not forget a
  // new order, nor an old list settle new lost orders.
  const uint64_t seq = nextSeq_, recoveryNo = recoveryNo_;
  *this = OrderTracker{};
  nextSeq_ = seq;
  recoveryNo_ = recoveryNo;
}

size_t OrderTracker::LostCount() const {
  return static_cast<size_t>(std::count_if(new_.begin(), new_.end(), [](const TrackedOrder& o) { return o.lost; }));
}

bool OrderTracker::RecoveryWanted() const { return !recovering_ && LostCount() > 0; }

std::string OrderTracker::RecoverySent(uint64_t now) {
  recovering_ = true;
  recoverySentAt_ = now;
  recoveryId_ = "L" + std::to_string(++recoveryNo_);
  recoveryExpected_ = -1;
  recoveryReceived_ = 0;
  recoveryRows_.clear();
  return recoveryId_;
}

void OrderTracker::RecoveryAbandoned() {
  recovering_ = false;
  recoveryExpected_ = -1;
  recoveryReceived_ = 0;
  recoveryRows_.clear();
}

void OrderTracker::RecoveryHeader(int expected, Tracking mode, TrackerOut* out) {
  if (!recovering_) return;
  recoveryRows_.clear();
  recoveryReceived_ = 0;
  recoveryExpected_ = std::max(0, expected);
  if (recoveryExpected_ == 0) FinishRecovery(mode, out);
}

void OrderTracker::RecoveryRow(const fix::MsgView& m, std::string contractForClient, Tracking mode, TrackerOut* out) {
  if (!recovering_ || recoveryExpected_ < 0) return;
  ++recoveryReceived_;
  const std::string ref = Cut(fix::GetField(m, "10067"), 20);
  // Only rows that may settle a lost order are kept, so a long day's list costs no memory.
  const bool wanted = !ref.empty() && std::any_of(new_.begin(), new_.end(), [&](const TrackedOrder& o) {
    return o.lost && o.ref == ref;
  });
  if (wanted && recoveryRows_.size() < kMaxNewOrders) {
    TrackedOrder o;
    o.ref = ref;
    o.orderNo = Cut(fix::GetField(m, "10051"), 45);
    o.exchangeNo = Cut(fix::GetField(m, "10062"), 21);
    o.contract = Cut(contractForClient, 80);
    o.time = Cut(fix::GetField(m, "10208"), 20);
    o.cursor = Cut(fix::GetField(m, "10331"), 100);
    o.volume = std::max(0, Int(m, "10057"));
    o.filled = std::clamp(Int(m, "10059"), 0, o.volume);
    o.cancelled = std::clamp(Int(m, "10063"), 0, o.volume - o.filled);
    o.status = Int(m, "10053");
    if (!o.orderNo.empty()) recoveryRows_.push_back(std::move(o));
  }
  if (recoveryReceived_ >= recoveryExpected_) FinishRecovery(mode, out);
}

TrackerPush OrderTracker::Unknown(const TrackedOrder& o) const {
  TrackerPush p{"11750", false, kLostCode, t::kLostUnknown, {}};
  p.fields = {{"10067", o.ref},        {"10030", o.exchange},  {"10035", o.contract},
              {"10038", o.direction},  {"10039", o.openClose}, {"10057", std::to_string(o.volume)},
              {"10058", o.price}};
  return p;
}

void OrderTracker::FinishRecovery(Tracking mode, TrackerOut* out) {
  std::vector<TrackedOrder> rows = std::move(recoveryRows_);
  RecoveryAbandoned();
  std::vector<bool> used(rows.size(), false);
  std::deque<TrackedOrder> keep;
  for (TrackedOrder& o : new_) {
    if (!o.lost) {
      keep.push_back(std::move(o));
      continue;
    }
    // The oldest lost order with a reference takes the earliest row with it that no followed
    // order owns already.
    size_t k = 0;
    for (; k < rows.size(); ++k) {
      if (used[k] || rows[k].ref != o.ref) continue;
      const TrackedOrder* known = Find(rows[k].orderNo);
      if (!known || !known->tracked) break;
    }
    if (k == rows.size()) {
      out->log.push_back(std::string(t::kLostNotFound) + o.ref + "]");
      out->pushes.push_back(Unknown(o));
      ++out->lostTold;
      continue;
    }
    used[k] = true;
    const TrackedOrder& row = rows[k];
    out->log.push_back(std::string(t::kLostFound) + o.ref + "][" + row.orderNo + "]");
    o.lost = false;
    o.tracked = true;
    o.orderNo = row.orderNo;
    o.exchangeNo = row.exchangeNo;
    o.time = row.time;
    o.cursor = row.cursor;
    o.status = row.status;
    o.volume = std::max(o.volume, row.volume);
    TrackerPush answer{"11750", true, "0", "OK", {}};
    answer.fields = {{"10051", o.orderNo}, {"10067", o.ref},   {"10035", o.contract}, {"10040", o.tradingCode},
                     {"10057", std::to_string(o.volume)},  {"10058", o.price}};
    out->pushes.push_back(std::move(answer));
    // The status as the server has it; a polled account's fills are told one by one by its
    // fill polls (with their numbers), so its record starts with none counted.
    TrackedOrder shown = o;
    shown.filled = row.filled;
    shown.cancelled = row.cancelled;
    if (row.status == 7) out->pushes.push_back(OrderPush(shown, false, "-1", t::kRejected));
    else out->pushes.push_back(OrderPush(shown, true, "0", "OK"));
    if (mode == Tracking::kNone) continue;
    o.cancelled = row.cancelled;
    o.filled = mode == Tracking::kPolled ? 0 : row.filled;
    if (mode == Tracking::kPolled) {
      o.cancelled = std::min(o.cancelled, std::max(0, o.volume - row.filled));
      o.orderPoll = !FinalStatus(o.status);
      o.gapMs = kFirstPollGapMs;
      o.lastPoll = 0;
    }
    o.remaining = std::max(0, o.Open());
    const size_t i = IndexOf(o.orderNo);
    if (i == today_.size()) {
      today_.push_back(std::move(o));
    } else {
      today_[i].ref = o.ref;
      today_[i].tracked = true;
      today_[i].volume = std::max(today_[i].volume, o.volume);
      today_[i].filled = o.filled;
      today_[i].orderPoll = o.orderPoll;
      today_[i].gapMs = o.gapMs;
    }
  }
  new_ = std::move(keep);
}

void OrderTracker::RecoveryFailed(TrackerOut* out) {
  if (!recovering_) return;
  RecoveryAbandoned();
  out->log.push_back(t::kRecoveryFailed);
  TellLost(UINT64_MAX, 0, out);
}

void OrderTracker::TellLost(uint64_t now, uint64_t olderThan, TrackerOut* out) {
  std::deque<TrackedOrder> keep;
  for (TrackedOrder& o : new_) {
    // The caller's now may be older than a loss recorded by another thread meanwhile.
    if (o.lost && (now == UINT64_MAX || now >= o.lostAt + olderThan)) {
      out->log.push_back(std::string(t::kLostNotFound) + o.ref + "]");
      out->pushes.push_back(Unknown(o));
      ++out->lostTold;
    } else {
      keep.push_back(std::move(o));
    }
  }
  new_ = std::move(keep);
}

void OrderTracker::ExpireLost(uint64_t now, TrackerOut* out) {
  // A list on its way settles them; one that never came does not hold them for ever.
  if (recovering_) {
    if (now < recoverySentAt_ + kLostTellMs) return;
    RecoveryAbandoned();
  }
  TellLost(now, kLostTellMs, out);
}

uint32_t OrderTracker::LostDue(uint64_t now) const {
  uint64_t due = UINT64_MAX;
  for (const TrackedOrder& o : new_)
    if (o.lost) due = std::min(due, o.lostAt + kLostTellMs > now ? o.lostAt + kLostTellMs - now : 0);
  if (recovering_ && due != UINT64_MAX) {
    const uint64_t r = recoverySentAt_ + kLostTellMs;
    due = std::max(due, r > now ? r - now : 0);
  }
  return due > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(due);
}

}  // namespace kx::relay
