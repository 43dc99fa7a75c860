#include "TradeUserImpl.h"

#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdarg>
#include <thread>
#include <algorithm>
#include <random>

#include "EngineTexts.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "UserFolders.h"
#include "cipher/EngineCipher.h"
#include "link/LinkManager.h"
#include "protocol/FixPacket.h"
#include "platform/IniFile.h"
#include "platform/Library.h"

using namespace kx::engine;

namespace {

const platform::Clock& ClockOf(const CTradeUserImpl::Settings& s) {
  return s.clock ? *s.clock : platform::SystemClock::Instance();
}


std::string FieldOf(const CTradeMsg& m, int tag, int cap = 128) {
  std::string v(static_cast<size_t>(cap), '\0');
  if (m.GetField(tag, v.data(), cap) != 0) return {};
  v.resize(std::strlen(v.c_str()));
  return v;
}

}  // namespace

CTradeUserImpl::CTradeUserImpl(Settings s)
    : clock_(ClockOf(s)),
      reloginWaitMs_(s.reloginWaitMs),
      reloginFailPauseMs_(s.reloginFailPauseMs),
      programDir_(s.programDir.empty() ? platform::ProgramDir() : s.programDir),
      link_(s.link ? std::move(s.link) : MakeLibraryLink()),
      log_(clock_),
      pauseHook_(std::move(s.pause)),
      openFile_(std::move(s.openFile)),
      data_(std::make_unique<EngineData>()) {
  if (!programDir_.empty() && programDir_.back() != '/') programDir_ += '/';
  kx::cipher::InitEngineCipher(cipher_);
  kx::engine::TradeBooks::Settings b;
  b.pause = std::move(s.orderPause);
  b.seed = std::random_device{}();
  books_ = std::make_unique<kx::engine::TradeBooks>(*this, std::move(b));
}

CTradeUserImpl::~CTradeUserImpl() {
  books_->Stop();
  StopResponseThread();
  log_.Stop();
  // The link signals wake_, so it goes before the event's descriptor is closed.
  link_->SetNotify(-1);
  link_.reset();
  std::lock_guard<std::mutex> g(eventLock_);
  for (EngineEvent& e : events_) FreeEventData(e);
  events_.clear();
}

bool CTradeUserImpl::Start() {
  if (!wake_.Valid()) return false;
  link_->SetNotify(wake_.Fd());
  link_->NewLink();
  ReadSwitches();
  return log_.Start();
}

void CTradeUserImpl::ReadSwitches() {
  log_.SetEnabled(platform::GetProfileInt(ConfigPath(), "GENERALTRADE", "AUTOLOG", 1) != 0);
}

void CTradeUserImpl::Shutdown() {
  books_->Stop();
  books_->Clear();
  log_.LogFile(kAutoLog, text::kLogout);
  // The last lines (the logout above among them) are written before the writer stops.
  log_.Drain(kLogDrainMs);
  log_.Stop();
  {
    std::lock_guard<std::mutex> g(serverLock_);
    servers_.clear();
  }
  link_->DelLink();
  {
    std::lock_guard<std::mutex> g(injectedLock_);
    injected_.clear();
  }
  {
    std::lock_guard<std::mutex> g(orderLock_);
    orders_.clear();
    ordersQueued_.store(0);
  }
  std::lock_guard<std::mutex> g(eventLock_);
  for (EngineEvent& e : events_) FreeEventData(e);
  events_.clear();
}

// ---------------------------------------------------------------- response thread

int CTradeUserImpl::StartResponseThread(CTradeUserApi* api) {
  if (rspRunning_.exchange(true)) return -1;
  rspStop_.store(false);
  try {
    rsp_ = std::make_unique<platform::Thread>();
    rsp_->Start(
        [this, api] {
          rspId_.store(std::this_thread::get_id());
          if (api) {
            CTradeUserApi::DealRsp(api);
          } else {
            ResponseLoop();
          }
        },
        "kx-rsp");
  } catch (...) {
    rspRunning_.store(false);
    Diagnose("the response thread could not be started");
    return -1;
  }
  return 0;
}

int CTradeUserImpl::StopForRelease() {
  SetReleasing();
  if (OnResponseThread()) return StopResponseThread();
  // Cancel first, then join: the stop is seen before the link goes, so a login the response
  // thread waits in ends at once and no new one starts.
  rspStop_.store(true);
  wake_.Signal();
  link_->DelLink();
  return StopResponseThread();
}

int CTradeUserImpl::StopResponseThread() {
  if (!rspRunning_.load()) return -1;
  if (OnResponseThread()) {
    Diagnose("the response thread cannot be stopped from one of its own callbacks");
    return -1;
  }
  rspStop_.store(true);
  rsp_->RequestStop();
  wake_.Signal();
  rsp_->Join();
  rsp_.reset();
  rspId_.store(std::thread::id());
  rspRunning_.store(false);
  return 0;
}

bool CTradeUserImpl::Pause(uint32_t ms) {
  if (pauseHook_) return pauseHook_(ms) || rspStop_.load();
  // On the response thread itself, never read the thread object: its creator may still be
  // storing the new thread's handle into it while this thread already runs.
  if (OnResponseThread() || (rsp_ && rsp_->Running())) return rsp_->WaitStop(ms) || rspStop_.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return rspStop_.load();
}

void CTradeUserImpl::ResponseLoop() {
  while (!WaitForWork()) {
    // A fault in one cycle (a host callback that threw, a failed allocation) is reported and the
    // thread goes on: it is the only way the host hears from the engine.
    try {
      RunCycle();
    } catch (const std::exception& e) {
      Diagnose(std::string("a response cycle failed: ") + e.what());
    } catch (...) {
      Diagnose("a response cycle failed");
    }
  }
}

bool CTradeUserImpl::WaitForWork() {
  // Work the response thread posted for itself (an order update a handler made) runs the next
  // cycle at once, as a signal would, without the system call.
  if (!selfWake_.exchange(false)) wake_.Wait(kCyclePeriodMs);
  return rspStop_.load();
}

void CTradeUserImpl::WakeResponseThread() {
  if (OnResponseThread()) {
    selfWake_.store(true);
  } else {
    wake_.Signal();
  }
}

std::unique_ptr<KXTD_Order> CTradeUserImpl::PopOrderUpdate() {
  // An empty look costs one load: the cycle looks kOrderEmptyChecks times after draining.
  if (ordersQueued_.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard<std::mutex> g(orderLock_);
  if (orders_.empty()) return nullptr;
  std::unique_ptr<KXTD_Order> o = std::move(orders_.front());
  orders_.pop_front();
  ordersQueued_.store(orders_.size(), std::memory_order_release);
  return o;
}

void CTradeUserImpl::FreeEventData(EngineEvent& e) {
  if (!OwnsEventData(e.kind) || !e.data) return;
  if (e.release) {
    e.release(e.data);
  } else {
    delete[] static_cast<char*>(e.data);
  }
  e.data = nullptr;
}

void CTradeUserImpl::Deliver(CTradeMsg& msg, int type, int result) {
  if (CTradeUserSpi* spi = Spi()) spi->OnRspMessage(type, &msg, result);
}

std::unique_ptr<CTradeMsg> CTradeUserImpl::PopInjected() {
  std::lock_guard<std::mutex> g(injectedLock_);
  if (injected_.empty()) return nullptr;
  std::unique_ptr<CTradeMsg> m = std::move(injected_.front());
  injected_.pop_front();
  return m;
}

void CTradeUserImpl::DeliverInjected() {
  while (std::unique_ptr<CTradeMsg> m = PopInjected()) {
    const int type = m->GetMsgTypeNumber();
    const int result = HandleMessage(*m, type);
    Deliver(*m, type, result);
  }
}

void CTradeUserImpl::RunCycle() {
  // Notifications: every code posted since the last cycle, once each.
  {
    std::vector<int> codes;
    {
      std::lock_guard<std::mutex> g(notifyLock_);
      codes.swap(notifyCodes_);
    }
    for (int code : codes)
      if (CTradeUserSpi* spi = Spi()) spi->OnNotify(code);
  }
  // Order updates: drain, then look kOrderEmptyChecks more times.
  for (int empty = 0; empty < kOrderEmptyChecks;) {
    std::unique_ptr<KXTD_Order> o = PopOrderUpdate();
    if (!o) {
      ++empty;
      continue;
    }
    if (CTradeUserSpi* spi = Spi()) spi->OnOrderUpdate(o.get());
  }
  // Events: at most kEventsPerCycle.
  for (int n = 0; n < kEventsPerCycle; ++n) {
    EngineEvent e{};
    {
      std::lock_guard<std::mutex> g(eventLock_);
      if (events_.empty()) break;
      e = events_.front();
      events_.pop_front();
    }
    if (CTradeUserSpi* spi = Spi()) spi->OnEngineEvent(e.kind, e.data, e.extra);
    FreeEventData(e);
  }
  // A server change holds the link: this cycle leaves it alone.
  std::unique_lock<std::mutex> onLink(linkLock_, std::try_to_lock);
  if (!onLink.owns_lock()) {
    DeliverInjected();
    return;
  }
  bool linkDown = false;
  if (!inChangeNP_.load()) SuperviseLink(&linkDown, onLink);
  if (linkDown) return;
  // Receive: up to kPollsPerCycle link polls; injected messages do not count as polls.
  for (int polls = 0; polls < kPollsPerCycle && !rspStop_.load();) {
    if (std::unique_ptr<CTradeMsg> m = PopInjected()) {
      const int type = m->GetMsgTypeNumber();
      const int result = HandleMessage(*m, type);
      Deliver(*m, type, result);
      continue;
    }
    ++polls;
    // A positive result is a message's length (the link reports the length, not 0).
    if (link_->Take() < 0) break;  // nothing queued: the link's notification wakes the next cycle
    {
      struct Hold {
        std::atomic<bool>& flag;
        ~Hold() { flag.store(false); }
      } hold{holdAfterUpdates_};
      holdAfterUpdates_.store(true);
      DeliverReceived();
    }
    // The order updates a message made follow it at once, before the next message is read
    // (an order answer reaches the host without waiting for the pushes behind it); what its
    // handler left for after them goes out then.
    DeliverOrderUpdates();
    books_->SendAfterUpdates();
  }
}

void CTradeUserImpl::DeliverOrderUpdates() {
  while (std::unique_ptr<KXTD_Order> o = PopOrderUpdate()) {
    if (CTradeUserSpi* spi = Spi()) spi->OnOrderUpdate(o.get());
  }
}

void CTradeUserImpl::SuperviseLink(bool* linkDown, std::unique_lock<std::mutex>& onLink) {
  const int state = link_->State();
  if (state == kx::link::kStateLoggedIn) {
    if (loginState_.load() == 2) {
      KXTD_IpAndPort cur{};
      std::string futures;
      {
        std::lock_guard<std::mutex> g(serverLock_);
        cur = record_.m_server;
        futures = std::string(FieldText(record_.m_szFuturesType));
      }
      log_.LogFile(kDailyLog, Fmt(text::kReloginDone, std::string(FieldText(cur.m_szName)).c_str(),
                                  std::string(FieldText(cur.m_szAddress)).c_str(), cur.m_nPort, futures.c_str()));
      if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(1);
      loginState_.store(1);
      reloginRefusals_ = 0;
    }
    return;
  }
  *linkDown = true;
  DeliverInjected();
  // What arrived before the drop is still queued in the link: it reaches the host before any
  // relogin, whose logon answer would otherwise be read in its place.
  DrainLink();
  if (loginState_.load() == 1) {
    log_.LogFile(kDailyLog, text::kReloginStart);
    if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(2);
    loginState_.store(2);
    reloginRefusals_ = 0;
  }
  if (loginState_.load() == 0) return;
  loginState_.store(2);
  if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(3);
  const int r = ReloginAttempt(onLink);
  // A stop or a server change took over (the link lock may not be held any more).
  if (r == kReloginAbandoned || rspStop_.load()) return;
  if (r == -8001) {
    if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(-8001);
    loginState_.store(0);
    return;
  }
  if (loginState_.load() != 2) return;
  const bool refused = r != 0 && r != -2 && r != -10100 && r != -10106;
  reloginRefusals_ = refused ? reloginRefusals_ + 1 : 0;
  if (r != 0) {
    if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(-2);
  }
  // The logon answer (and anything queued with it) is handled before the pause, so a refusal
  // is logged and a success is reported at once.
  for (int n = 0; n < kMaxDrainedOnDrop; ++n) {
    if (link_->Take() < 0) break;
    std::unique_ptr<CTradeMsg> m = FromReceived(link_->Received(), std::strlen(link_->Received()));
    const int type = m->GetMsgTypeNumber();
    if (type != 11050) {
      // Not the logon answer: an ordinary message, delivered as the receive step would.
      const int result = HandleMessage(*m, type);
      Deliver(*m, type, result);
      continue;
    }
    const std::string ok = FieldOf(*m, 10901);
    if (ok == "Y") {
      KXTD_IpAndPort cur{};
      std::string futures;
      {
        std::lock_guard<std::mutex> g(serverLock_);
        cur = record_.m_server;
        futures = std::string(FieldText(record_.m_szFuturesType));
      }
      log_.LogFile(kDailyLog, Fmt(text::kReloginDone, std::string(FieldText(cur.m_szName)).c_str(),
                                  std::string(FieldText(cur.m_szAddress)).c_str(), cur.m_nPort, futures.c_str()));
      if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(1);
      loginState_.store(1);
      reloginRefusals_ = 0;
      const int result = HandleMessage(*m, 11050);
      Deliver(*m, 11050, result);
    } else if (ok == "N") {
      log_.LogFile(kDailyLog,
                   Fmt(text::kReloginRefused, FieldOf(*m, 10902, 32).c_str(), FieldOf(*m, 10903).c_str()));
    }
    break;
  }
  if (r == 0) return;
  if (refused && reloginRefusals_ >= kMaxReloginRefusals) {
    GiveUpRelogin();
    return;
  }
  // Network failures retry at the failure pause; refusals back off, doubling each time.
  uint32_t pause = reloginFailPauseMs_;
  for (int i = 1; refused && i < reloginRefusals_ && pause < kMaxRefusalPauseMs; ++i) pause *= 2;
  if (pause > kMaxRefusalPauseMs) pause = kMaxRefusalPauseMs;
  // The pause leaves the link to a server change meanwhile.
  onLink.unlock();
  Pause(pause);
}

void CTradeUserImpl::GiveUpRelogin() {
  log_.LogFile(kDailyLog, Fmt(text::kReloginGivenUp, reloginRefusals_));
  if (CTradeUserSpi* spi = Spi()) spi->OnLinkState(-8001);
  loginState_.store(0);
  reloginRefusals_ = 0;
}

void CTradeUserImpl::DrainLink() {
  for (int n = 0; n < kMaxDrainedOnDrop && !rspStop_.load(); ++n) {
    if (link_->Take() < 0) return;
    DeliverReceived();
  }
}

void CTradeUserImpl::DeliverReceived() {
  const size_t len = std::strlen(link_->Received());
  CopyField(lastReceived_, sizeof lastReceived_, std::string_view(link_->Received(), len));
  std::unique_ptr<CTradeMsg> m = FromReceived(lastReceived_, std::strlen(lastReceived_));
  const int type = m->GetMsgTypeNumber();
  const int result = HandleMessage(*m, type);
  Deliver(*m, type, result);
}

int CTradeUserImpl::LinkLogin(const std::string& address, int port, const std::string& body) {
  link_->Init(address.c_str(), port);
  const int r = link_->Login(body.c_str());
  if (r == kx::link::kLoginNoHost || r == kx::link::kLoginTimedOut) return -2;
  return r;
}

size_t CTradeUserImpl::ServerCount() {
  std::lock_guard<std::mutex> g(serverLock_);
  return servers_.size();
}

bool CTradeUserImpl::PickAlternative(KXTD_IpAndPort* out) {
  std::lock_guard<std::mutex> g(serverLock_);
  const int group = record_.m_server.m_nGroup;
  std::vector<size_t> candidates;
  for (size_t i = 0; i < servers_.size(); ++i)
    if (servers_[i].m_nSpare == 1 && servers_[i].m_nGroup == group) candidates.push_back(i);
  if (candidates.empty())
    for (size_t i = 0; i < servers_.size(); ++i)
      if (servers_[i].m_nSpare == 1 && servers_[i].m_nGroup != group) candidates.push_back(i);
  if (candidates.empty()) return false;
  std::minstd_rand random(static_cast<unsigned>(clock_.Local().millisecond) + 1u);
  KXTD_IpAndPort& picked = servers_[candidates[random() % candidates.size()]];
  picked.m_nSpare = 0;
  *out = picked;
  return true;
}

void CTradeUserImpl::MarkPicked(const KXTD_IpAndPort& picked) {
  std::lock_guard<std::mutex> g(serverLock_);
  const std::string_view address = FieldText(picked.m_szAddress);
  for (KXTD_IpAndPort& s : servers_)
    if (FieldText(s.m_szAddress) != address || s.m_nPort != picked.m_nPort) s.m_nSpare = 1;
}

void CTradeUserImpl::ApplyLinkSettings(const KXTD_Login& rec) {
  if (rec.m_nProxyEnabled) {
    link_->SetProxy(rec.m_nProxyType, std::string(FieldText(rec.m_szProxyHost)).c_str(), rec.m_nProxyPort,
                    rec.m_nProxyOption, std::string(FieldText(rec.m_szProxyUser)).c_str(),
                    std::string(FieldText(rec.m_szProxyPassword)).c_str());
  }
  link_->Set(UserId().c_str(), "0004", 30, 1);
}

int CTradeUserImpl::ReloginAttempt(std::unique_lock<std::mutex>& onLink) {
  KXTD_Login rec;
  {
    std::lock_guard<std::mutex> g(serverLock_);
    rec = record_;
  }
  // A link deleted by the host (SetInChangeNP(0)) could never connect again.
  if (!link_->Held()) link_->NewLink();
  ApplyLinkSettings(rec);
  const std::string body = BuildLoginText(rec);
  const std::string address(FieldText(rec.m_server.m_szAddress));
  MarkServers(address, rec.m_server.m_nPort);
  // The pause before reconnecting stays timed, and a stop ends it at once; it is made without
  // the link lock, and a server change that took the link meanwhile ends the relogin.
  onLink.unlock();
  if (Pause(reloginWaitMs_) || changeWanted_.load() || !onLink.try_lock()) return kReloginAbandoned;
  if (changeWanted_.load()) return kReloginAbandoned;
  int r = LinkLogin(address, rec.m_server.m_nPort, body);
  if (r == 0 || r == -8001 || rec.m_nBalancing == 1) return r;
  KXTD_IpAndPort alt{};
  for (int n = 0; n < 100 && !rspStop_.load() && !changeWanted_.load() && PickAlternative(&alt); ++n) {
    r = LinkLogin(std::string(FieldText(alt.m_szAddress)), alt.m_nPort, body);
    if (r == 0) {
      MarkPicked(alt);
      break;
    }
    if (r == -8001) break;
    // A refused attempt queued its answer; only the last attempt's answer is looked at, and
    // anything else queued goes to the handlers as usual.
    for (int k = 0; k < kMaxDrainedOnDrop && link_->Take() >= 0; ++k) {
      std::unique_ptr<CTradeMsg> m = FromReceived(link_->Received(), std::strlen(link_->Received()));
      const int type = m->GetMsgTypeNumber();
      if (type == 11050) continue;
      const int result = HandleMessage(*m, type);
      Deliver(*m, type, result);
    }
  }
  return r;
}

// ---------------------------------------------------------------- producers

void CTradeUserImpl::PostInjected(std::unique_ptr<CTradeMsg> msg) {
  if (!msg) return;
  msg->m_nAccountIndex = accountIndex_.load();
  msg->Frame();
  {
    std::lock_guard<std::mutex> g(injectedLock_);
    injected_.push_back(std::move(msg));
  }
  WakeResponseThread();
}

void CTradeUserImpl::PostOrderUpdate(const KXTD_Order& order, bool wake) {
  {
    std::lock_guard<std::mutex> g(orderLock_);
    orders_.push_back(std::make_unique<KXTD_Order>(order));
    ordersQueued_.store(orders_.size(), std::memory_order_release);
  }
  if (wake) WakeResponseThread();
}

void CTradeUserImpl::PostEvent(int kind, void* data, int extra, void (*release)(void*)) {
  {
    std::lock_guard<std::mutex> g(eventLock_);
    events_.push_back(EngineEvent{kind, data, extra, release});
  }
  WakeResponseThread();
}

void CTradeUserImpl::PostNotify(int code) {
  {
    std::lock_guard<std::mutex> g(notifyLock_);
    // The same code twice before delivery is one call; the set of codes is small.
    if (std::find(notifyCodes_.begin(), notifyCodes_.end(), code) == notifyCodes_.end() &&
        notifyCodes_.size() < kMaxPendingNotifies)
      notifyCodes_.push_back(code);
  }
  WakeResponseThread();
}

// ---------------------------------------------------------------- messages

std::unique_ptr<CTradeMsg> CTradeUserImpl::NewRequest(int type) {
  auto m = std::make_unique<CTradeMsg>();
  m->SetMsgType(type);
  m->m_nAccountIndex = accountIndex_.load();
  return m;
}

std::unique_ptr<CTradeMsg> CTradeUserImpl::FromReceived(const char* text, size_t length) {
  auto m = std::make_unique<CTradeMsg>();
  const size_t n = std::min<size_t>(length, CTradeMsg::kTextSize - 1);
  std::memcpy(m->m_szText, text, n);
  m->m_szText[n] = '\0';
  m->m_nTextLen = static_cast<uint32_t>(n);
  m->m_nAccountIndex = accountIndex_.load();
  return m;
}

int CTradeUserImpl::SendRequest(std::unique_ptr<CTradeMsg> msg) {
  if (!msg) return -1;
  if (msg->m_nAccountIndex == -1) msg->m_nAccountIndex = 0;
  int type = kx::fix::GetFieldInt(FieldText(msg->m_szMsgType));
  if (tradeType_.load() == 3 && msg->m_nAccountIndex == 0) {
    const std::string local = FieldOf(*msg, 10330);
    if (type == 11300 && !local.empty() && local != "0") {
      // The positions are recomputed locally instead of asked for; that calculation is the
      // position worker's (not present yet), so nothing is sent.
      return 1;
    }
    if (type == 11300) {
      type = 18113;
      msg->SetMsgType(type);
    } else if (type == 11200 && local == "1") {
      return 1;
    }
  }
  msg->m_nSeqNum = seq_.fetch_add(1) + 1;
  {
    std::lock_guard<std::mutex> g(identityLock_);
    msg->AddField(10001, userId_.c_str());
    if (type != 16500 && type != 13100 && type != 18013) msg->AddField(10002, password_.c_str());
  }
  // A request with a refused field (too long, or holding SOH) is never sent cut or altered;
  // an order or withdrawal so refused is answered "N" at once, or it would wait for ever.
  const bool unbuilt = msg->m_nBuildError != 0;
  if (!unbuilt && link_->State() == kx::link::kStateLoggedIn) {
    return link_->Send(msg->m_szText, msg->m_szMsgType);
  }
  if (type == 11700 || type == 11800) {
    auto answer = NewRequest(type == 11700 ? 11750 : 13750);
    answer->AddField(10901, "N");
    if (type == 11700) {
      answer->AddField(10067, FieldOf(*msg, 10067).c_str());
    } else {
      answer->AddField(10051, FieldOf(*msg, 10051).c_str());
      answer->AddField(10062, FieldOf(*msg, 10062).c_str());
    }
    answer->AddField(10902, "-9999");
    answer->AddField(10903, text::kOrderSendFailed);
    PostInjected(std::move(answer));
  } else if (!unbuilt) {
    log_.LogFile(kDailyLog, Fmt(text::kSendFailed, type));
  }
  return unbuilt ? -1 : -2;
}

void CTradeUserImpl::LogReceipt(const CTradeMsg& msg, int type) {
  char masked[CTradeMsg::kTextSize];
  const int n = CTradeMsg::MaskPasswords(msg.m_szText, static_cast<int>(msg.m_nTextLen), masked, sizeof masked);
  if (type == 11050) {
    log_.LogFile(kDailyLog, text::kLoginWord, 0);
    const std::string ok = FieldOf(msg, 10901);
    if (ok == "Y") {
      log_.LogFile(kDailyLog, Fmt("[11050][Y][Tradetype:%s]", FieldOf(msg, 11002).c_str()));
    } else if (!ok.empty()) {
      log_.LogFile(kDailyLog, Fmt(text::kLogonRefused, FieldOf(msg, 10902).c_str(), FieldOf(msg, 10903).c_str()));
    }
  }
  // Every logged text has its password values removed, whatever its type.
  // A message opens its own block (separator line), except the logon answer, whose block the
  // word line above opened.
  log_.LogFile(kDailyLog, std::string_view(masked, std::min<size_t>(static_cast<size_t>(n), 1023)),
               type == 11050 ? 1 : 0);
  char typeText[16];
  msg.GetMsgType(typeText);
  log_.LogFile(kDailyLog, Fmt("MsgType[%d],MsgTypeStr[%s]", type, typeText), 1);
}

int CTradeUserImpl::HandleMessage(CTradeMsg& msg, int type) {
  const int result = RunHandler(msg, type);
  if (!holdAfterUpdates_.load()) books_->SendAfterUpdates();
  return result;
}

int CTradeUserImpl::RunHandler(CTradeMsg& msg, int type) {
  LogReceipt(msg, type);
  if (int result = -1; HandleDataMessage(msg, type, &result)) return result;
  if (const std::optional<int> r = books_->Handle(msg, type)) return *r;
  // The logon answer, the password change and the reference and file answers: DataHandlers.cpp;
  // orders, positions, fills, funds and bank: TradeBooks.
  switch (type) {
    case 16550:
      return HandleFundPasswordChanged(msg);
    // Answers whose stores are not part of the engine yet: logged above, result -1.
    case 16950: case 18178:
      log_.LogFile(kTempLog, Fmt("[%d] handler not built: ignored", type));
      return -1;
    default:
      return -1;
  }
}

int CTradeUserImpl::HandlePasswordChanged(CTradeMsg& msg) {
  if (FieldOf(msg, 10901) != "Y") return -1;
  std::string fresh;
  {
    std::lock_guard<std::mutex> g(identityLock_);
    if (!passwordPending_) return 1;
    fresh = pendingPassword_;
    passwordPending_ = false;
    password_ = fresh;
  }
  // The login record and its saved text change too: a relogin, a balancing pass or a server
  // change with the old password would be refused, and repeated refusals lock the account.
  std::lock_guard<std::mutex> g(serverLock_);
  std::memset(record_.m_szPassword, 0, sizeof record_.m_szPassword);
  std::memcpy(record_.m_szPassword, fresh.data(), std::min(fresh.size(), sizeof record_.m_szPassword - 1));
  if (!savedLoginText_.empty()) savedLoginText_ = BuildLoginText(record_);
  return 1;
}

int CTradeUserImpl::HandleFundPasswordChanged(CTradeMsg& msg) { return FieldOf(msg, 10901) == "Y" ? 1 : -1; }

// ---------------------------------------------------------------- connection

int CTradeUserImpl::AddIP(const KXTD_IpAndPort& server) {
  std::lock_guard<std::mutex> g(serverLock_);
  servers_.push_back(server);
  return 0;
}

void CTradeUserImpl::GetLinkIPInfo(KXTD_IpAndPort* out) {
  std::lock_guard<std::mutex> g(serverLock_);
  for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) {
    if (it->m_nSpare == 0) {
      *out = *it;
      return;
    }
  }
}

void CTradeUserImpl::MarkServers(const std::string& address, int port) {
  std::lock_guard<std::mutex> g(serverLock_);
  for (KXTD_IpAndPort& s : servers_) s.m_nSpare = (FieldText(s.m_szAddress) == address && s.m_nPort == port) ? 0 : 1;
}

void CTradeUserImpl::QueueReceived(const char* text) {
  std::unique_ptr<CTradeMsg> m = FromReceived(text, std::strlen(text));
  {
    std::lock_guard<std::mutex> g(injectedLock_);
    injected_.push_back(std::move(m));
  }
  wake_.Signal();
}

int CTradeUserImpl::ChangeNpForMulti(const KXTD_IpAndPort& server) {
  if (OnResponseThread()) return -1;
  // A relogin of the response thread makes no new attempt from here on, and the one it may be
  // waiting in is cut short (deleting the link ends a login in progress): the change does not
  // wait for a server that never answers.
  changeWanted_.store(true);
  struct Wanted {
    std::atomic<bool>& flag;
    ~Wanted() { flag.store(false); }
  } wanted{changeWanted_};
  if (loginState_.load() == 2) link_->DelLink();
  std::lock_guard<std::mutex> onLink(linkLock_);
  inChangeNP_.store(1);
  // What the old link still holds is delivered in order by the response thread, not lost with it.
  for (int n = 0; n < kMaxDrainedOnDrop && link_->Take() >= 0; ++n) QueueReceived(link_->Received());
  link_->DelLink();
  link_->NewLink();
  KXTD_Login rec;
  std::string body;
  {
    std::lock_guard<std::mutex> g(serverLock_);
    rec = record_;
    body = savedLoginText_;
  }
  // The new link starts blank: ids, heartbeat and proxy are set again.
  ApplyLinkSettings(rec);
  const std::string address(FieldText(server.m_szAddress));
  const int r = LinkLogin(address, server.m_nPort, body);
  if (r == 0) {
    std::lock_guard<std::mutex> g(serverLock_);
    std::memcpy(record_.m_server.m_szName, server.m_szName, sizeof server.m_szName);
    std::memcpy(record_.m_server.m_szAddress, server.m_szAddress, sizeof server.m_szAddress);
    record_.m_server.m_nPort = server.m_nPort;
    record_.m_server.m_nGroup = server.m_nGroup;
    bool found = false;
    for (KXTD_IpAndPort& s : servers_) {
      const bool same = FieldText(s.m_szAddress) == address && s.m_nPort == server.m_nPort;
      s.m_nSpare = same ? 0 : 1;
      found = found || same;
    }
    if (!found) {
      servers_.push_back(server);
      servers_.back().m_nSpare = 0;
    }
  }
  loginState_.store(r == 0 ? 1 : 0);
  inChangeNP_.store(0);
  return r;
}

void CTradeUserImpl::SetInChangeNP(int on) {
  inChangeNP_.store(on);
  if (on != 0) return;
  // Not beside the response thread's work on the link (inside a callback it holds the lock).
  std::unique_lock<std::mutex> onLink(linkLock_, std::defer_lock);
  if (!OnResponseThread()) onLink.lock();
  link_->DelLink();
}

void CTradeUserImpl::SetServerTime(int64_t seconds) {
  serverTimeDiff_.store(seconds);
  const long long s = seconds;
  log_.LogFile(kAutoLog, Fmt(text::kServerTime, static_cast<int>(s / 3600 - (s / 86400) * 24),
                             static_cast<int>(s / 60 - (s / 3600) * 60), static_cast<int>(s % 60)));
}

std::string CTradeUserImpl::BuildLoginText(const KXTD_Login& rec) {
  auto f = [](std::string& out, const char* tag, std::string_view v) {
    out += tag;
    out += '=';
    out += v;
    out += '\x01';
  };
  std::string t;
  f(t, "10001", Cut(FieldText(rec.m_szUserId), 31));
  f(t, "10002", Cut(FieldText(rec.m_szPassword), 31));
  f(t, "10291", "1");
  f(t, "10444", std::to_string(rec.m_nNumeric));
  f(t, "10461", FieldText(rec.m_szFieldA));
  f(t, "16105", FieldText(rec.m_szFieldB));
  f(t, "10484", FieldText(rec.m_szFieldC));
  f(t, "10491", FieldText(rec.m_szFieldD));
  f(t, "10500", "1");
  f(t, "10550", FieldText(rec.m_szFuturesType));
  if (rec.m_nMarketKind == 0) f(t, "10559", "1");
  if (rec.m_nBalancing >= -1 && rec.m_nBalancing <= 1) f(t, "16504", std::to_string(rec.m_nBalancing));
  f(t, "10905", FieldText(rec.m_szFieldE));
  f(t, "11366", rec.m_nMarketKind >= 0 && rec.m_nMarketKind <= 2 ? std::to_string(rec.m_nMarketKind + 1) : "0");
  if (rec.m_nMarketKind == 0) f(t, "14999", "1");
  return t.substr(0, CTradeMsg::kTextSize);
}

void CTradeUserImpl::SetUpUser(const KXTD_Login& rec) {
  accountIndex_.store(rec.m_nMarketKind);
  const std::string user = Cut(FieldText(rec.m_szUserId), 31);
  char folder[40] = {};
  const bool named = kx::cipher::EncipherUserName(cipher_, user.c_str(), folder, sizeof folder) == 1;
  {
    std::lock_guard<std::mutex> g(identityLock_);
    userId_ = user;
    folderName_ = named ? folder : "";
    zjzh_ = user;
  }
  ReadSwitches();
  if (CreateUserFolders(programDir_, named ? std::string_view(folder) : std::string_view())) {
    log_.SetLogFolder(named ? MakeUserPaths(programDir_, folder).log : std::string());
  } else {
    log_.SetLogFolder(std::string());
  }
  log_.LogFile(kAutoLog, std::string(text::kLoginUser) + user);
}

int CTradeUserImpl::Login(const KXTD_Login& rec) {
  // A second login on a live account would replace the link under the response thread; the
  // host logs in again only after a failure or a relogin that gave up.
  if (loginState_.load() != 0 || loginRunning_.exchange(true)) return kLoginBusy;
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag.store(false); }
  } running{loginRunning_};
  if (loginState_.load() != 0) return kLoginBusy;
  SetUpUser(rec);
  log_.LogFile(kDailyLog, Fmt(text::kLoginServer, std::string(FieldText(rec.m_server.m_szName)).c_str(),
                              std::string(FieldText(rec.m_server.m_szAddress)).c_str(), rec.m_server.m_nPort,
                              std::string(FieldText(rec.m_szFuturesType)).c_str()));
  {
    std::lock_guard<std::mutex> g(identityLock_);
    password_ = Cut(FieldText(rec.m_szPassword), 31);
  }
  // The first attempt, against the record's server.
  {
    std::lock_guard<std::mutex> g(serverLock_);
    record_ = rec;
    savedLoginText_.clear();
  }
  // The response thread may still run (a relogin gave up): while this login works on the link
  // it leaves the link alone (it only tries the lock), so a refusal queued for the login is
  // read here. A callback that logs in runs on that thread, which holds the lock already.
  std::unique_lock<std::mutex> onLink(linkLock_, std::defer_lock);
  if (!OnResponseThread()) onLink.lock();
  if (rec.m_nProxyEnabled) {
    link_->SetProxy(rec.m_nProxyType, std::string(FieldText(rec.m_szProxyHost)).c_str(), rec.m_nProxyPort,
                    rec.m_nProxyOption, std::string(FieldText(rec.m_szProxyUser)).c_str(),
                    std::string(FieldText(rec.m_szProxyPassword)).c_str());
  }
  link_->Set(UserId().c_str(), "0004", 30, 1);
  const std::string body = BuildLoginText(rec);
  const std::string address(FieldText(rec.m_server.m_szAddress));
  MarkServers(address, rec.m_server.m_nPort);
  {
    std::lock_guard<std::mutex> g(serverLock_);
    savedLoginText_ = body;
  }
  int result = LinkLogin(address, rec.m_server.m_nPort, body);
  if (result != 0 && result != -2 && !Releasing()) {
    if (TakeLogonAnswer(&result)) result = -2;
  }
  if (result == -2 && rec.m_nBalancing != 1) result = BalancingLoop(result);
  if (onLink.owns_lock()) onLink.unlock();
  // Every path that ends logged in sets the state, or no relogin would follow a drop. Orders
  // wait for the day's order list from here on (numbering above what it reports).
  if (result == 0) {
    books_->HoldForOrderList();
    loginState_.store(1);
  }
  if (result == -2 && !Releasing()) {
    auto m = NewRequest(11050);
    m->AddField(10001, UserId().c_str());
    m->AddField(10901, "N");
    m->AddField(10902, "-2");
    m->AddField(10903, text::kNoConnection);
    m->Frame();
    Deliver(*m, 11050, -1);
  }
  return result;
}

bool CTradeUserImpl::TakeLogonAnswer(int* result) {
  if (link_->Take() < 0) return false;
  std::unique_ptr<CTradeMsg> m = FromReceived(link_->Received(), std::strlen(link_->Received()));
  if (m->GetMsgTypeNumber() != 11050) return false;  // only the logon answer belongs to a login
  const std::string code = FieldOf(*m, 10902, 32);
  const std::string reason = FieldOf(*m, 10903);
  if ((*result == -10100 || *result == -10106) && ServerCount() >= 2) {
    log_.LogFile(kDailyLog, Fmt(text::kLoginFailed, code.c_str(), reason.c_str()));
    return true;
  }
  const int r = HandleMessage(*m, 11050);
  Deliver(*m, 11050, r);
  return false;
}

int CTradeUserImpl::BalancingLoop(int result) {
  std::string body;
  {
    std::lock_guard<std::mutex> g(serverLock_);
    body = savedLoginText_;
  }
  for (int pass = 0; pass < 3; ++pass) {
    if (Releasing()) return -2;
    KXTD_IpAndPort alt{};
    if (!PickAlternative(&alt)) {
      result = -2;
    } else {
      result = LinkLogin(std::string(FieldText(alt.m_szAddress)), alt.m_nPort, body);
      if (result == 0) MarkPicked(alt);
    }
    if (result != -2) {
      KXTD_IpAndPort info{};
      GetLinkIPInfo(&info);
      log_.LogFile(kDailyLog, Fmt(text::kLoginBalanced,
                                  std::string(FieldText(info.m_szName)).c_str(),
                                  std::string(FieldText(info.m_szAddress)).c_str(), info.m_nPort));
    }
    if (result == 0) return 0;
    if (result != -2) {
      if (!TakeLogonAnswer(&result)) return result;
      result = -2;
    }
  }
  return result;
}
