/*
 * Keeps the account's books (orders, positions, fills, funds, bank, local book, prices, combined
 * legs) and builds the order, withdrawal and query requests. Orders and withdrawals become jobs: a
 * job arriving with no backlog and no wait is sent on the caller's thread, any other is queued for
 * a sender thread started on demand. Both paths send under sendLock_, so jobs leave one at a time
 * and in queue order. After a logon a hold keeps the sender idle until the order list releases it
 * or kListWaitMs passes. Contract facts and rates are read through the ContractSource interface,
 * and Handle routes each answer type to its book.
 */
#include "TradeBooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineTexts.h"
#include "MsgFields.h"
#include "SafeText.h"
#include "EngineData.h"
#include "TradeTexts.h"
#include "RefData.h"
#include "TradeUserImpl.h"
#include "UserFiles.h"

namespace kx::engine {

namespace {

// The engine's contract and rate stores as the books read them.
class EngineContracts final : public ContractSource {
 public:
  explicit EngineContracts(CTradeUserImpl& engine) : engine_(engine) {}
  // The contract is found by host name, and its exchange code comes from CodeOf, which returns the
  // host name itself when unmapped. Kind 3 marks an arbitrage contract.
  std::optional<ContractFacts> Find(std::string_view contract) const override {
    KXTD_Contract c{};
    EngineData& d = engine_.Data();
    if (!d.contracts.Find(contract, &c)) return std::nullopt;
    ContractFacts f;
    f.exchange = c.m_nExchange;
    f.exchangeCode = d.contracts.CodeOf(contract);
    f.displayName = std::string(FieldText(c.m_szName));
    f.unit = c.m_nUnit;
    f.tick = c.m_dTick;
    f.decimals = c.m_nDecimals;
    f.decimals2 = c.m_nDecimals2;
    f.factor = c.m_dFactor;
    f.currency = c.m_nCurrency;
    f.arbitrage = c.m_nKind == 3;
    f.marginMode = c.m_nMarginMode;
    f.variety = std::string(FieldText(c.m_szVariety));
    return f;
  }
  // Rates are given only when both the margin and the commission record exist. Hedge '3' reads
  // hedge-3 margins and any other character reads hedge 1. The six commission slots are the open,
  // close and close-today rate and amount pairs, in that order.
  std::optional<ContractRates> Rates(std::string_view contract, char hedge) const override {
    EngineData& d = engine_.Data();
    const KXTD_Margin* m = d.rates.Margin(contract, hedge == '3' ? 3 : 1);
    const KXTD_Commission* c = d.rates.Commission(contract);
    if (!m || !c) return std::nullopt;
    ContractRates r;
    r.longRate = m->m_dLongRate;
    r.longAmount = m->m_dLongAmount;
    r.shortRate = m->m_dShortRate;
    r.shortAmount = m->m_dShortAmount;
    r.openRate = c->m_dRates[0];
    r.openAmount = c->m_dRates[1];
    r.closeRate = c->m_dRates[2];
    r.closeAmount = c->m_dRates[3];
    r.todayRate = c->m_dRates[4];
    r.todayAmount = c->m_dRates[5];
    return r;
  }
  bool CommissionKnown(std::string_view contract) const override {
    return engine_.Data().rates.Commission(contract) != nullptr;
  }
  // Only the margin fields are filled; the commission fields keep ContractRates' defaults.
  std::optional<ContractRates> MarginRates(std::string_view contract, char hedge) const override {
    const KXTD_Margin* m = engine_.Data().rates.Margin(contract, hedge == '3' ? 3 : 1);
    if (!m) return std::nullopt;
    ContractRates r;
    r.longRate = m->m_dLongRate;
    r.longAmount = m->m_dLongAmount;
    r.shortRate = m->m_dShortRate;
    r.shortAmount = m->m_dShortAmount;
    return r;
  }
  std::optional<double> CurrencyRate(int currency) const override {
    KXTD_Rate r{};
    if (!engine_.Data().rates.Currency(currency, &r)) return std::nullopt;
    return r.m_dRate;
  }
  std::string HostOf(std::string_view code) const override { return engine_.Data().contracts.HostOf(code); }
  // The store's hedge rule applies: hedge type 3 falls back to 1 unless the exchange is 3.
  std::optional<TradingCode> Code(int exchange, int hedgeType) const override {
    KXTD_Code c{};
    if (!engine_.Data().codes.Find(exchange, hedgeType, &c)) return std::nullopt;
    return TradingCode{std::string(FieldText(c.m_szCode)), std::string(FieldText(c.m_szCode2))};
  }

 private:
  CTradeUserImpl& engine_;
};

}  // namespace

// source_ points into engineContracts_, which the books own, so it lives as long as they do. Local
// numbers start at 1000 + 1000 × (seed % 7); for example seed 10 gives 1000 + 3000 = 4000.
TradeBooks::TradeBooks(CTradeUserImpl& engine, Settings s)
    : engine_(engine),
      pause_(std::move(s.pause)),
      engineContracts_(std::make_unique<EngineContracts>(engine)),
      source_(engineContracts_.get()),
      nextLocal_(1000 + 1000LL * (s.seed % 7)) {}

int TradeBooks::FloatingMode() const { return engine_.Data().floatingProfitMode.load(); }

TradeBooks::~TradeBooks() { Stop(); }

// The thread is taken out under jobLock_ but stopped outside it, because the sender loop takes
// jobLock_ on every pass. Queued jobs are dropped.
void TradeBooks::Stop() {
  std::unique_ptr<platform::Thread> t;
  {
    std::lock_guard<std::mutex> g(jobLock_);
    stopped_ = true;
    jobs_.clear();
    t = std::move(sender_);
  }
  jobReady_.Set();  // the sender sees the stop at once instead of at its next period
  if (t) t->Stop();
}

// The asked-rate keys are emptied too, so AskRates will ask again for every contract.
void TradeBooks::Clear() {
  orders_.Clear();
  positions_.Clear();
  fills_.Clear();
  funds_.Clear();
  bank_.Clear();
  local_.Clear();
  prices_.Clear();
  combined_.Clear();
  {
    std::lock_guard<std::mutex> g(askedLock_);
    asked_.clear();
    askedRates_.clear();
  }
}

// The queued jobs plus those in hand, whether sent inline or by the sender.
int TradeBooks::PendingJobs() {
  std::lock_guard<std::mutex> g(jobLock_);
  return static_cast<int>(jobs_.size()) + running_;
}

// ---------------------------------------------------------------- the sender

void TradeBooks::Enqueue(Job job) {
  std::unique_lock<std::mutex> g(jobLock_);
  // After Stop a job is dropped without being sent.
  if (stopped_) return;
  // Nothing queued or in hand and nothing to wait for: the caller sends it itself, which saves
  // the hand-over to the sender thread. sendLock_ is taken before jobLock_ is released, so a job
  // queued meanwhile is sent after this one.
  if (jobs_.empty() && running_ == 0 && job.waitFor.empty() && !holding_.load(std::memory_order_acquire)) {
    // running_ is raised before jobLock_ is released, so a job enqueued meanwhile sees work in
    // hand and is queued behind this one.
    ++running_;
    std::unique_lock<std::mutex> send(sendLock_);
    g.unlock();
    Run(job);
    send.unlock();
    g.lock();
    --running_;
    return;
  }
  jobs_.push_back(std::move(job));
  // The sender thread is created only by the first job that has to queue.
  if (!sender_) {
    sender_ = std::make_unique<platform::Thread>();
    sender_->Start([this] { SenderLoop(); }, "kx-order");
  }
  jobReady_.Set();
}

void TradeBooks::Run(const Job& job) {
  if (job.withdrawal) {
    // A withdrawal job always carries exactly one order.
    RunWithdrawal(job.orders.front());
  } else {
    RunBatch(job);
  }
}

void TradeBooks::SenderLoop() {
  for (;;) {
    // The hold is read before jobLock_ is taken: while held, jobs stay queued.
    const uint32_t held = HeldFor();
    Job job;
    {
      std::lock_guard<std::mutex> g(jobLock_);
      if (stopped_) return;
      if (!held && !jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
      }
    }
    if (job.orders.empty()) {
      // Nothing to send yet: wait for the next job, the release of a hold (or a stop) with the
      // sender's own period; a hold is looked at again at least every 50 ms, since its end is
      // measured on the engine's clock.
      jobReady_.Wait(held ? std::min<uint32_t>(held, 50) : 100);
      continue;
    }
    {
      // The same lock as the inline path in Enqueue, so a queued job and an inline one never
      // interleave their sends.
      std::lock_guard<std::mutex> send(sendLock_);
      Run(job);
    }
    std::lock_guard<std::mutex> g(jobLock_);
    --running_;
  }
}

// Reads the day's number mark from LocalNo.dat and raises nextLocal_ past it. The compare-exchange
// only ever moves it up, even against a concurrent fetch_add: with a mark of 5200 and a next
// number of 3000 it becomes 5201. markedUpTo_ = -1 makes the next number write a fresh mark.
void TradeBooks::HoldForOrderList() {
  {
    // Numbers a run of today may have used are never given again, list or no list.
    std::lock_guard<std::mutex> entry(entryLock_);
    const std::string folder = engine_.DataFolder();
    markPath_ = folder.empty() ? std::string() : folder + "/LocalNo.dat";
    markedUpTo_ = -1;
    if (!markPath_.empty())
      if (const auto mark = LoadNumberMark(markPath_, engine_.TodayText())) {
        long long cur = nextLocal_.load();
        while (*mark >= cur && !nextLocal_.compare_exchange_weak(cur, *mark + 1)) {
        }
      }
  }
  // The deadline is stored before the release store of holding_, so a reader that sees the hold
  // also sees its deadline.
  holdUntil_.store(engine_.Ticks() + kListWaitMs);
  holding_.store(true, std::memory_order_release);
}

// Called under entryLock_ from PlaceOne. Using number n writes the mark n + kMarkBlock, and
// numbers up to that mark skip the write. A failed write leaves markedUpTo_ unchanged, so the next
// number tries again.
void TradeBooks::MarkNumberUsed(long long local) {
  if (local <= markedUpTo_ || markPath_.empty()) return;
  // One write per kMarkBlock numbers, not one per order.
  if (WriteNumberMark(markPath_, engine_.TodayText(), local + kMarkBlock)) markedUpTo_ = local + kMarkBlock;
}

void TradeBooks::ExtendHold() {
  if (holding_.load(std::memory_order_acquire)) holdUntil_.store(engine_.Ticks() + kListWaitMs);
}

// The exchange lets only the first release wake the sender; later calls do nothing.
void TradeBooks::ReleaseHeld() {
  if (!holding_.exchange(false, std::memory_order_acq_rel)) return;
  jobReady_.Set();
}

// Returns the milliseconds left, at most kListWaitMs, or 0 when there is no hold. The first caller
// to find the deadline passed ends the hold and logs it, and the exchange keeps that log to one
// line.
uint32_t TradeBooks::HeldFor() {
  if (!holding_.load(std::memory_order_acquire)) return 0;
  const uint64_t now = engine_.Ticks(), until = holdUntil_.load();
  if (now < until) return static_cast<uint32_t>(std::min<uint64_t>(until - now, kListWaitMs));
  if (holding_.exchange(false, std::memory_order_acq_rel))
    engine_.Log().LogFile(kDailyLog, Fmt(ttext::kOrdersHeldTooLong, static_cast<unsigned>(kListWaitMs)));
  return 0;
}

// True means stopped. Without a sender thread there is no wait and false comes back at once.
// RunBatch only waits for batches with waitFor set, and those always go through the queue, so the
// thread exists by then.
bool TradeBooks::Wait(uint32_t ms) {
  if (pause_) return pause_(ms);
  std::unique_lock<std::mutex> g(jobLock_);
  platform::Thread* t = sender_.get();
  g.unlock();
  return t ? t->WaitStop(ms) : false;
}

int TradeBooks::TradeOrder(const KXTD_Order& o) {
  Job job;
  job.orders.push_back(o);
  Enqueue(std::move(job));
  return 1;
}

// An empty batch is refused with 0.
int TradeBooks::SendBatch(std::vector<KXTD_Order> orders, std::vector<std::string> waitFor) {
  if (orders.empty()) return 0;
  Job job;
  job.orders = std::move(orders);
  job.waitFor = std::move(waitFor);
  Enqueue(std::move(job));
  return 1;
}

int TradeBooks::WithdrawOrder(const KXTD_Order& o) {
  Job job;
  job.orders.push_back(o);
  job.withdrawal = true;
  Enqueue(std::move(job));
  return 1;
}

// Keys 0 to 2 map onto OrderStore::Key. It gives 0 for a key out of range, an order that is not
// withdrawable, or an order not found.
int TradeBooks::CancelOrderByID(std::string_view id, int key) {
  if (key < 0 || key > 2) return 0;
  const auto k = static_cast<OrderStore::Key>(key);
  if (!orders_.Withdrawable(k, id)) return 0;
  const auto o = orders_.Find(k, id);
  return o ? WithdrawOrder(*o) : 0;
}

void TradeBooks::AddOrder(const KXTD_Order& o) { orders_.Store(o); }

// After a first 1 s wait it checks up to 2n + 1 times, with 1 s between checks. With two orders
// waited for that is 5 checks and at most 5 s in all. The orders are placed after the last check
// even if some are still pending, and a stop during any wait drops the whole batch.
void TradeBooks::RunBatch(const Job& job) {
  if (!job.waitFor.empty()) {
    // The orders wait until the orders they replace are no longer withdrawable.
    if (Wait(1000)) return;
    const size_t checks = 2 * job.waitFor.size() + 1;
    for (size_t i = 0; i < checks; ++i) {
      const bool pending = std::any_of(job.waitFor.begin(), job.waitFor.end(), [this](const std::string& x) {
        return orders_.Withdrawable(OrderStore::kByExchange, x);
      });
      if (!pending) break;
      if (i + 1 < checks && Wait(1000)) return;
    }
  }
  for (const KXTD_Order& o : job.orders) PlaceOne(o);
}

namespace {

// The hedge type a trading code is kept under: 1 for "1", 3 for "3", 5 for any other hedge.
int CodeHedgeType(const KXTD_Order& o) { return o.m_szHedge[0] == '1' ? 1 : o.m_szHedge[0] == '3' ? 3 : 5; }

}  // namespace

// Copies only the factor and both decimal counts into an otherwise zeroed record, enough for
// ToFractionalPrice to be called with contract facts.
KXTD_Contract PriceForm(const ContractFacts& f) {
  KXTD_Contract c{};
  c.m_dFactor = f.factor;
  c.m_nDecimals = f.decimals;
  c.m_nDecimals2 = f.decimals2;
  return c;
}

// When no trading code is stored, neither field is added.
void TradeBooks::AddTradingCode(CTradeMsg& m, int exchange, const KXTD_Order& rec) const {
  if (const auto code = source_->Code(exchange, CodeHedgeType(rec))) {
    m.AddField(10085, code->second.c_str());
    m.AddField(10040, code->code.c_str());
  }
}

void TradeBooks::PlaceOne(const KXTD_Order& rec) {
  const std::string contract(FieldText(rec.m_szContract));
  const auto facts = source_->Find(contract);
  const int index = engine_.AccountIndex();
  auto m = engine_.NewRequest(11700);
  // Index 1, or a contract the store does not know, keeps the record's exchange; otherwise the
  // contract's own exchange is used.
  const int exchange = index == 1 || !facts ? rec.m_nExchange : facts->exchange;
  m->AddField(10030, exchange);
  m->AddField(10035, facts && !facts->exchangeCode.empty() ? facts->exchangeCode.c_str() : contract.c_str());
  // A zero direction is sent as "1".
  const char direction[2] = {rec.m_cDirection ? rec.m_cDirection : '1', '\0'};
  m->AddField(10038, direction);
  m->AddField(10039, std::string(FieldText(rec.m_szOffset)).c_str());
  m->AddField(10036, std::string(FieldText(rec.m_szHedge)).c_str());
  m->AddField(10057, rec.m_nVolume);
  if (facts) {
    // Foreign accounts send the price in the contract's quoted (fractional) form.
    const double price = index == 2 ? ToFractionalPrice(PriceForm(*facts), rec.m_dPrice) : rec.m_dPrice;
    // Fractional contracts (nonzero factor) use the second decimal count, clamped to 0 to 10; an
    // unknown contract is sent with 2 decimals.
    const int decimals = std::clamp(facts->factor != 0.0 ? facts->decimals2 : facts->decimals, 0, 10);
    m->AddField(10058, Fmt("%.*f", decimals, price).c_str());
  } else {
    m->AddField(10058, Fmt("%.2f", rec.m_dPrice).c_str());
  }
  if (index == 2) {
    // A price within 1e-7 of zero adds 10070 "1".
    if (std::fabs(rec.m_dPrice) < 1e-7) m->AddField(10070, "1");
    m->AddField(10071, "2");
    m->AddField(10074, "0");
  }
  // entryLock_ is held from numbering until the request has left, so local numbers reach the
  // server in rising order and each number's mark is written first.
  std::lock_guard<std::mutex> entry(entryLock_);
  const long long local = nextLocal_.fetch_add(1);
  MarkNumberUsed(local);
  m->AddField(10067, Fmt("%lld", local).c_str());
  AddTradingCode(*m, exchange, rec);
  KXTD_Order o = rec;
  // The copy is reset to a fresh sent order: no host area, order or exchange number, nothing
  // filled or cancelled, and all of the volume remaining.
  std::memset(o.m_szHostArea, 0, sizeof o.m_szHostArea);
  CopyField(o.m_szLocalNo, Fmt("%lld", local));
  o.m_szOrderNo[0] = o.m_szExchangeNo[0] = '\0';
  o.m_nExchange = exchange;
  o.m_nStatus = kStSent;
  o.m_nRemaining = o.m_nVolume;
  o.m_nTraded = o.m_nCancelled = 0;
  o.m_nAccepted = 0;
  const platform::LocalTime t = engine_.Now();
  CopyField(o.m_szTime, Fmt("%02d:%02d:%02d", t.hour, t.minute, t.second));
  // The user id is cut to 31 bytes on a GBK character boundary.
  CopyField(o.m_szAccount, Cut(engine_.UserId(), 31));
  // The update is queued before the request leaves (the host sees 13 before any answer), and
  // the response thread is woken after it left, so the two do not compete for the send.
  engine_.PostOrderUpdate(orders_.StorePlaced(o), false);
  engine_.SendRequest(std::move(m));
  engine_.WakeResponseThread();
}

void TradeBooks::RunWithdrawal(const KXTD_Order& rec) {
  const std::string contract(FieldText(rec.m_szContract));
  const auto facts = source_->Find(contract);
  const int index = engine_.AccountIndex();
  auto m = engine_.NewRequest(11800);
  const int exchange = index == 1 || !facts ? rec.m_nExchange : facts->exchange;
  m->AddField(10030, exchange);
  // Exchanges 101 and 102 are sent with account index 1; every other exchange uses 0.
  m->m_nAccountIndex = exchange == 101 || exchange == 102 ? 1 : 0;
  AddTradingCode(*m, exchange, rec);
  m->AddField(10035, facts && !facts->exchangeCode.empty() ? facts->exchangeCode.c_str() : contract.c_str());
  const char direction[2] = {rec.m_cDirection ? rec.m_cDirection : '1', '\0'};
  m->AddField(10038, direction);
  // Only the first character of the offset and of the hedge is sent, and the price always with 2
  // decimals.
  m->AddField(10039, std::string(FieldText(rec.m_szOffset).substr(0, 1)).c_str());
  m->AddField(10036, std::string(FieldText(rec.m_szHedge).substr(0, 1)).c_str());
  m->AddField(10057, rec.m_nVolume);
  m->AddField(10058, Fmt("%.2f", rec.m_dPrice).c_str());
  m->AddField(10051, std::string(FieldText(rec.m_szOrderNo)).c_str());
  m->AddField(10063, rec.m_nRemaining);
  m->AddField(10062, std::string(FieldText(rec.m_szExchangeNo)).c_str());
  // The waiting status is set before the request leaves: an answer that comes back at once
  // must find it, or it would be overwritten by a late "waiting" and the order would stay so.
  const auto waiting = orders_.Modify(OrderStore::kByOrderNo, FieldText(rec.m_szOrderNo), [](KXTD_Order& o) {
    if (o.m_nStatus != kStCancelled && o.m_nStatus != kStFilled && o.m_nStatus != kStRefused)
      o.m_nStatus = kStWithdrawWaiting;
  });
  if (waiting) engine_.PostOrderUpdate(*waiting);
  engine_.SendRequest(std::move(m));
}

// ---------------------------------------------------------------- queries the books send

void TradeBooks::QueryFundsAuto() {
  // A local account (trade type 3, index 0) is answered from the local book instead of the server.
  if (engine_.TradeType() == 3 && engine_.AccountIndex() == 0) {
    InjectLocalFunds();
    return;
  }
  auto m = engine_.NewRequest(11200);
  m->AddField(10908, "Auto");
  m->AddField(10330, "1");
  // Trade type 2 sends no date.
  if (engine_.TradeType() != 2) m->AddField(10012, engine_.TodayText().c_str());
  engine_.SendRequest(std::move(m));
}

void TradeBooks::QueryPositionsAuto() {
  if (engine_.TradeType() == 3 && engine_.AccountIndex() == 0) {
    InjectLocalPositions();
    return;
  }
  auto m = engine_.NewRequest(11300);
  // The tag is the next position query number followed by "-0". 18997 is refreshed after each
  // position query.
  m->AddField(10908, Fmt("%d-%d", engine_.NextPositionQuery(), 0).c_str());
  m->AddField(10330, "1");
  m->AddField(10012, engine_.TodayText().c_str());
  engine_.SendRequest(std::move(m));
  engine_.Refresh(18997);
}

void TradeBooks::SendAfterUpdates() {
  // The exchange clears the flag, so funds are asked at most once per flag set.
  if (fundsAfterUpdates_.exchange(false)) QueryFundsAuto();
}

void TradeBooks::QueryTransfers() { engine_.Refresh(13000); }

void TradeBooks::InjectLocalFunds() {
  auto m = engine_.NewRequest(11250);
  local_.FillFundsAnswer(*m);
  m->AddField(10001, engine_.UserId().c_str());
  engine_.PostInjected(std::move(m));
}

// The injected messages follow the list-answer pattern: a header with 10901 "Y" and 10029 holding
// the count, then one record per position. With no positions only a header with count 0 is sent.
// The open price fills both 10206 and 10041.
void TradeBooks::InjectLocalPositions() {
  const std::vector<KXTD_Position> list = local_.Positions(engine_.TodayText());
  auto head = engine_.NewRequest(11350);
  head->AddField(10901, "Y");
  head->AddField(10029, static_cast<int>(list.size()));
  engine_.PostInjected(std::move(head));
  for (const KXTD_Position& p : list) {
    auto m = engine_.NewRequest(11350);
    m->AddField(10035, std::string(FieldText(p.m_szContract)).c_str());
    m->AddField(10030, p.m_nExchange);
    const char dir[2] = {p.m_cDirection, '\0'}, hedge[2] = {p.m_cHedge, '\0'};
    m->AddField(10038, dir);
    m->AddField(10036, hedge);
    m->AddField(10087, p.m_nVolume);
    m->AddField(10089, p.m_nClosable);
    m->AddField(10088, p.m_nTodayVolume);
    m->AddField(10090, p.m_nTodayClosable);
    m->AddField(10086, Fmt("%.4f", p.m_dPositionPrice).c_str());
    m->AddField(10206, Fmt("%.4f", p.m_dOpenPrice).c_str());
    m->AddField(10301, "0");
    m->AddField(10024, "0");
    m->AddField(10041, Fmt("%.4f", p.m_dOpenPrice).c_str());
    engine_.PostInjected(std::move(m));
  }
}

// For an unknown contract, unit, margin mode and variety keep their defaults. Missing rates on a
// trade type 3 account trigger AskRates.
BookEvent TradeBooks::EventFor(std::string_view contract, char direction, char offset, char hedge, double price,
                               int volume) {
  BookEvent e;
  e.contract = std::string(contract);
  e.direction = direction;
  e.offset = offset;
  e.hedge = hedge;
  e.price = price;
  e.orderPrice = price;
  e.volume = volume;
  if (const auto f = source_->Find(contract)) {
    e.unit = f->unit;
    e.marginMode = f->marginMode;
    e.variety = f->variety;
  }
  e.rates = source_->Rates(contract, hedge);
  if (!e.rates && engine_.TradeType() == 3) AskRates(contract, hedge);
  return e;
}

// Each request key is sent once until Clear. 17600 is keyed by contract and hedge (for example
// "17600-XY123-3"), and 17700 by contract alone. Nothing is sent for an unknown contract.
void TradeBooks::AskRates(std::string_view contract, char hedge) {
  const auto facts = source_->Find(contract);
  if (!facts) return;
  const int h = hedge == '3' ? 3 : 1;
  const std::string code = facts->exchangeCode.empty() ? std::string(contract) : facts->exchangeCode;
  auto first = [this](std::string key) {
    std::lock_guard<std::mutex> g(askedLock_);
    return askedRates_.insert(std::move(key)).second;
  };
  if (!source_->MarginRates(contract, hedge) && first(Fmt("17600-%s-%d", std::string(contract).c_str(), h))) {
    auto m = engine_.NewRequest(17600);
    m->AddField(10035, code.c_str());
    m->AddField(10030, facts->exchange);
    m->AddField(10431, "1");
    m->AddField(10036, h);
    engine_.SendRequest(std::move(m));
  }
  if (!source_->CommissionKnown(contract) && first("17700-" + std::string(contract))) {
    auto m = engine_.NewRequest(17700);
    m->AddField(10035, code.c_str());
    m->AddField(10030, facts->exchange);
    m->AddField(10431, "1");
    engine_.SendRequest(std::move(m));
  }
}

void TradeBooks::RatesArrived(std::string_view contract) {
  if (engine_.TradeType() != 3) return;
  // Only trade type 3 rebooks its local positions with the new rates and then injects fresh funds.
  local_.Rebook(contract, [&](char hedge) { return source_->Rates(contract, hedge); });
  InjectLocalFunds();
}

// ---------------------------------------------------------------- maximum volume

double TradeBooks::PositionMargin(std::string_view contract, char direction, char hedge) {
  if (engine_.AccountIndex() != 0 || engine_.TradeType() == 1) return -1.0;
  const char d = direction == '3' ? '3' : '1';
  const char h = hedge == '3' ? '3' : '1';
  KXTD_Position p{};
  if (!positions_.Get(PositionKey(contract, d, h), &p) || p.m_nVolume <= 0) return 0.0;
  BookEvent e = EventFor(contract, d, '0', h, 0.0, p.m_nVolume);
  e.rates = source_->MarginRates(contract, h);
  if (!e.rates || !local_.ChargedSide(e)) return 0.0;
  double price = 0.0;
  switch (engine_.Data().rates.CalcMode()) {
    case 1: price = prices_.Price(contract, 5).value_or(0.0); break;
    case 2: price = prices_.Price(contract, 0).value_or(0.0); break;
    case 3: price = prices_.Price(contract, 6).value_or(0.0); break;
    case 4: price = p.m_dPositionPrice; break;
    default: break;
  }
  // The position's own unit is used when above 0; otherwise the contract's.
  const int unit = p.m_nUnit > 0 ? p.m_nUnit : e.unit;
  const ContractRates& r = *e.rates;
  const double perLot = d == '1' ? price * unit * r.longRate + r.longAmount : price * unit * r.shortRate + r.shortAmount;
  const double margin = perLot * p.m_nVolume;
  return std::isfinite(margin) ? margin : 0.0;
}

bool TradeBooks::LocalMaxVolume(const KXTD_MaxPos& req, bool mustAnswer) {
  const std::string contract(FieldText(req.m_szContract));
  const int tt = engine_.TradeType();
  const auto facts = source_->Find(contract);
  const std::string code = facts && !facts->exchangeCode.empty() ? facts->exchangeCode : contract;
  const char direction = req.m_cDirection == '3' ? '3' : '1';
  const char hedge = req.m_cHedge == '3' ? '3' : '1';
  // Margin and commission per lot against the available funds.
  const BookEvent e = EventFor(contract, direction, '0', hedge, req.m_dPrice, 0);
  // Trade type 3 uses the local book's funds; the others parse the funds book's available text.
  const double available = tt == 3 ? local_.Available() : ToDouble(funds_.Get().m_szAvailable);
  const auto volume = local_.MaxVolume(e, available);
  // Without a volume, a caller that need not answer gets false; otherwise a 12550 answer is
  // injected either way.
  if (!volume && !mustAnswer) return false;
  auto m = engine_.NewRequest(12550);
  if (!volume) {
    // Missing or zero rates, unit or price: no volume can be given.
    m->AddField(10901, "N");
    m->AddField(10902, "-1");
    m->AddField(10035, code.c_str());
    engine_.PostInjected(std::move(m));
    return true;
  }
  m->AddField(10901, "Y");
  m->AddField(10001, "");
  m->AddField(10035, code.c_str());
  m->AddField(10038, direction == '1' ? "1" : "3");
  m->AddField(10039, "0");
  m->AddField(10036, hedge == '1' ? "1" : "3");
  m->AddField(10141, *volume);
  engine_.PostInjected(std::move(m));
  return true;
}

// ---------------------------------------------------------------- prices

int TradeBooks::UpdateContractPrice(std::string_view contract, double price, int kind) {
  // The price is stored before anything is computed from it; a price that is no number changes
  // nothing.
  if (!prices_.Update(contract, price, kind) && !std::isfinite(price)) return 0;
  const int marketKind = engine_.AccountIndex();
  funds_.SetMode(FloatingMode());
  if (marketKind == 2) {
    // On foreign accounts a price of 0 or below (or no number) is ignored.
    if (!(price > 0)) return 0;
    // Positions of foreign contracts are priced in the quoted form; only a last price values
    // them too.
    const auto facts = source_->Find(contract);
    // A missing currency rate counts as 1.0, so prices stay in the contract's own currency.
    const double rate = facts ? source_->CurrencyRate(facts->currency).value_or(1.0) : 1.0;
    const double quoted = facts ? ToFractionalPrice(PriceForm(*facts), price) : price;
    positions_.Revalue(contract, quoted, 0.0, rate, kind == kPriceLast);
    const double total = positions_.RecountTotal();
    const auto byCurrency = positions_.TotalsByCurrency(*source_);
    std::array<double, 6> slots{};
    // Totals fill the six slots in kCurrencySlots order; a currency with no positions stays 0.
    for (size_t i = 0; i < FundsBook::kCurrencySlots.size(); ++i) {
      auto it = byCurrency.find(FundsBook::kCurrencySlots[i]);
      if (it != byCurrency.end()) slots[i] = it->second;
    }
    funds_.RecomputeForeign(total, slots);
    return 0;
  }
  if (kind == kPriceLast) {
    // Without a last price above 0 the positions are valued at the reference price (kind 5);
    // without that either they lose their floating profit.
    const double p = price > 0 ? price : 0.0;
    // For example, a last price of 0 with a reference price of 3500 values the positions at 3500.
    const double f = p > 0 ? 0.0 : prices_.Price(contract, kPriceReference).value_or(0.0);
    positions_.Revalue(contract, p, f > 0 ? f : 0.0, 1.0);
    combined_.RevalueLegs(contract, p, f > 0 ? f : 0.0);
  }
  // Prices of other kinds only recount the funds with the current totals.
  funds_.Recompute(positions_.RecountTotal());
  return 0;
}

// ---------------------------------------------------------------- price limits

int TradeBooks::RequestLimits(std::string_view contract, int kind, bool fromHost) {
  if (contract.empty()) return -1;
  if (!prices_.LimitsMissing(contract, engine_.Now())) return 0;  // today's limits are known
  const int index = engine_.AccountIndex();
  const auto facts = source_->Find(contract);
  if (!facts && index != 1) return -1;
  auto m = engine_.NewRequest(13400);
  m->AddField(10035, facts && !facts->exchangeCode.empty() ? facts->exchangeCode.c_str() : std::string(contract).c_str());
  const int exchange = index == 1 && fromHost ? -1 : facts ? facts->exchange : -1;
  m->AddField(10030, exchange);
  if (index == 1 && facts) {
    if (const auto code = source_->Code(facts->exchange, 1)) m->AddField(10040, code->code.c_str());
  }
  const char flag[2] = {static_cast<char>(kind & 0xFF), '\0'};
  m->AddField(10431, flag);
  return engine_.SendRequest(std::move(m));
}

void TradeBooks::TodayLimits() {
  // Asks each contract still lacking today's limits with flag '1'.
  for (const std::string& contract : prices_.MissingLimits(engine_.Now())) RequestLimits(contract, '1', false);
}

int TradeBooks::OnPriceLimits(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  // A missing 10901 is accepted; any value other than "Y" refuses the answer.
  if (!ok.empty() && ok != "Y") return -1;
  const std::string code = Text(msg, 10035);
  // Without a code or both limits nothing is stored: "Y" gives 1 and a missing 10901 gives -1.
  if (code.empty() || !HasField(msg, 10045) || !HasField(msg, 10046)) return ok == "Y" ? 1 : -1;
  prices_.SetLimits(source_->HostOf(code), Real(msg, 10045), Real(msg, 10046), TimeOf(engine_.Now()));
  return 1;
}

// ---------------------------------------------------------------- dispatch

std::optional<int> TradeBooks::Handle(CTradeMsg& msg, int type) {
  // Types the books do not handle give nullopt, so the caller can route them elsewhere.
  switch (type) {
    case 11750: return OnOrderAnswer(msg);
    case 16850: return OnStatusPush(msg);
    case 13750: return OnWithdrawAnswer(msg);
    case 11850: return OnCancelled(msg);
    case 11450: return OnOrderList(msg);
    case 11350: return OnPositionList(msg);
    case 11550: return OnFillList(msg);
    case 11950: return OnFillPush(msg);
    case 11250: return OnFunds(msg);
    case 16150: return OnBankAccounts(msg);
    case 18014: return OnBankBalance(msg);
    case 13050: return OnTransferRecords(msg);
    case 13150: return OnTransferResult(msg);
    case 18114: return OnPositionDetails(msg);
    case 13450: return OnPriceLimits(msg);
    case 18998: return OnCombinedList(msg);
    default: return std::nullopt;
  }
}

void TradeBooks::OnLogon() {
  orders_.SetTradeType(engine_.TradeType());
  orders_.NewGeneration();
  positions_.SetAccount(engine_.UserId());
  // Orders still waiting for their answer when the link dropped are settled by the server's
  // order list (never by sending them again).
  bool inFlight = false;
  // An order counts as in flight when it was sent but has no order number yet.
  for (const KXTD_Order& o : orders_.All()) inFlight = inFlight || (o.m_nStatus == kStSent && !o.m_szOrderNo[0]);
  if (inFlight) engine_.Refresh(11400);
}

}  // namespace kx::engine
