#include "relay/model/RelayApp.h"

#include "platform/Library.h"
#include "relay/config/PasswordCipher.h"
#include "relay/model/ModelTexts.h"

namespace kx::relay {

namespace t = model_text;

RelayApp::RelayApp(RelayAppOptions opts)
    : opts_(std::move(opts)),
      clock_(opts_.clock ? *opts_.clock : platform::SystemClock::Instance()),
      store_(opts_.programDir) {
  store_.SetActivitySource(&activity_);
}

RelayApp::~RelayApp() { Stop(); }

std::vector<std::string> RelayApp::startupMessages() const {
  std::lock_guard<std::mutex> g(messagesLock_);
  return messages_;
}

ConfigResult RelayApp::Load() {
  auto note = [&](const std::string& what, const ConfigResult& r) {
    if (r.text.empty()) return;
    std::lock_guard<std::mutex> g(messagesLock_);
    messages_.push_back(what + ": " + r.text);
  };
  note(kMsgTypeFileName, types_.LoadFromFolder(opts_.programDir));
  ConfigResult r = store_.LoadSettings();
  if (!r.ok()) {
    note(kConfigFileName, r);
    return r;
  }
  gate_ = StartupPasswordCheck(store_.StartupCipher());
  loaded_ = true;
  return r;
}

uint16_t RelayApp::port() const {
  std::shared_lock<std::shared_mutex> g(side_);
  return core_ ? core_->port() : 0;
}

std::unique_ptr<AccountRelay> RelayApp::MakeAccounts() {
  AccountRelayOptions o = opts_.accountOptions;
  o.storeOption = [this](const OptionRecord& rec) { store_.StoreOption(rec); };
  return std::make_unique<AccountRelay>(opts_.linkApi ? *opts_.linkApi : binding_->api(), core_->context(), clock_,
                                        store_.Snapshot(), types_, auth_, opts_.programDir, std::move(o));
}

ConfigResult RelayApp::Start() {
  if (running_) return ConfigResult::Ok();
  if (!loaded_) return ConfigResult::Fail(kConfigRejected, "not loaded");
  // The gate's key is the accepted password, the built-in key when none is required, and
  // empty while a required password has not been accepted.
  const std::string key = gate_.key();
  if (key.empty()) return ConfigResult::Fail(kConfigRejected, "start-up password not accepted");

  auto note = [&](const std::string& text) {
    std::lock_guard<std::mutex> g(messagesLock_);
    messages_.push_back(text);
  };
  ConfigResult r = store_.LoadAccounts(key);
  if (!r.ok()) return r;
  for (const std::string& w : store_.Snapshot().warnings) note(std::string(kConfigFileName) + ": " + w);
  ConfigResult auth = auth_.LoadFromFolder(opts_.programDir);
  if (!auth.ok()) note("broker authorisation: " + auth.text);

  std::unique_lock<std::shared_mutex> g(side_);
  if (!opts_.linkApi) {
    binding_ = std::make_unique<TLinkBinding>();
    std::string err;
    if (!binding_->Load(opts_.linkDir.empty() ? platform::ProgramDir() : opts_.linkDir, &err)) {
      binding_.reset();
      return ConfigResult::Fail(kConfigMissing, "cannot use the link library: " + err);
    }
  }
  const RelayConfig cfg = store_.Snapshot();
  RelayOptions ro;
  ro.programDir = opts_.programDir;
  ro.bindAddress = opts_.bindAddress;
  const int port = opts_.port >= 0 ? opts_.port : cfg.port;
  ro.port = static_cast<uint16_t>(port >= 0 && port < 65536 ? port : kDefaultListenPort);
  ro.limits = opts_.limits;
  core_ = std::make_unique<OrderRelayCore>(std::move(ro), clock_);
  // The order of the start: log thread, account send threads and answer thread, then the
  // client side (deletion, client send, server workers, client workers, accept).
  core_->StartLog();
  accounts_ = MakeAccounts();
  accounts_->Start();
  if (!core_->Start(this)) {
    g.unlock();
    running_ = true;  // so that Stop takes everything down in order
    Stop();
    return ConfigResult::Fail(kConfigMissing, "cannot listen on port " + std::to_string(port));
  }
  running_ = true;
  const std::string warning = store_.PasswordWarning();
  if (!warning.empty()) core_->context().QueueLog(" " + warning, 0);
  return ConfigResult::Ok();
}

void RelayApp::Stop() {
  if (!running_.exchange(false)) return;
  // No new work from clients first, then the account side; the links go before the library
  // that owns their code, and the log thread goes last so that every line reaches its file.
  // The client threads are stopped without holding side_: a worker may be waiting for it.
  if (core_) core_->StopThreads();
  std::unique_lock<std::shared_mutex> g(side_);
  if (accounts_) {
    FlushChangedLocked();
    accounts_->Stop();
    accounts_.reset();
  }
  binding_.reset();
  if (core_) core_->Stop();
}

void RelayApp::Dispatch(IClientLink& client, const fix::FixPacket& msg, std::string_view type,
                        fix::FixPacket& scratch) {
  std::shared_lock<std::shared_mutex> g(side_);
  if (accounts_) accounts_->Dispatch(client, msg, type, scratch);
}

void RelayApp::OnClientEnded(ClientRef ref, std::string_view name) {
  std::shared_lock<std::shared_mutex> g(side_);
  if (accounts_) accounts_->OnClientEnded(ref, name);
}

RelayActivity RelayApp::Activity() const {
  std::shared_lock<std::shared_mutex> g(side_);
  return ActivityLocked();
}

RelayActivity RelayApp::ActivityLocked() const {
  RelayActivity a;
  if (!accounts_) return a;
  RelayState& st = accounts_->state();
  {
    platform::Lock c(st.clientLock);
    a.clientLoggedIn = st.client.valid();
  }
  // Without a client every account link is on its way down; until each is gone (state 0 and
  // no link) the account threads still work on the list.
  for (auto& acct : st.accounts) {
    if (acct->state.load() != kAcctNoLink) {
      a.linksClosing = true;
      continue;
    }
    // A busy account lock means a call into the link library is under way.
    if (!acct->lock.TryEnter()) {
      a.linksClosing = true;
      continue;
    }
    if (acct->link) a.linksClosing = true;
    acct->lock.Leave();
  }
  // After the states: a teardown counts itself before its account shows state 0.
  if (accounts_->linksBeingDeleted() > 0) a.linksClosing = true;
  return a;
}

void RelayApp::FlushChangedLocked() {
  if (!accounts_) return;
  std::vector<std::pair<size_t, int>> moved;
  {
    RelayState& st = accounts_->state();
    platform::Lock m(st.mainLock);
    for (auto& acct : st.accounts)
      if (acct->changed) {
        acct->changed = false;
        moved.emplace_back(static_cast<size_t>(acct->index), acct->cfg.futuresType);
      }
  }
  for (auto& [index, code] : moved) {
    ConfigResult r = store_.StoreCompanyCode(index, code);
    if (!r.ok() && core_) core_->context().QueueLog(" CTAinfo.ini: " + r.text, 0);
  }
}

void RelayApp::RebuildAccountsLocked() {
  if (!accounts_ || !core_) return;
  // Only reached with no client logged in and every link gone: nothing is in flight.
  accounts_->Stop();
  accounts_ = MakeAccounts();
  accounts_->Start();
}

template <typename F>
ConfigResult RelayApp::Edit(F&& op) {
  std::unique_lock<std::shared_mutex> g(side_);
  FlushChangedLocked();
  ConfigResult r = op();
  if (r.ok()) RebuildAccountsLocked();
  return r;
}

ConfigResult RelayApp::CheckAdd(const AccountDraft& d) {
  std::shared_lock<std::shared_mutex> g(side_);
  return store_.CheckAdd(d);
}
ConfigResult RelayApp::Add(const AccountDraft& d) {
  return Edit([&] { return store_.Add(d); });
}
ConfigResult RelayApp::CheckModify(int selected, const AccountDraft& d) {
  std::shared_lock<std::shared_mutex> g(side_);
  return store_.CheckModify(selected, d);
}
ConfigResult RelayApp::Modify(int selected, const AccountDraft& d) {
  return Edit([&] { return store_.Modify(selected, d); });
}
ConfigResult RelayApp::CheckDelete(int selected) {
  std::shared_lock<std::shared_mutex> g(side_);
  return store_.CheckDelete(selected);
}
ConfigResult RelayApp::Delete(int selected) {
  return Edit([&] { return store_.Delete(selected); });
}
ConfigResult RelayApp::SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                           const std::string& newAgain) {
  // The running accounts keep their plain passwords; only the file's key changes.
  std::shared_lock<std::shared_mutex> g(side_);
  return store_.SaveStartupPassword(oldTyped, newTyped, newAgain);
}
ConfigResult RelayApp::SetCipherSave(bool on) {
  std::shared_lock<std::shared_mutex> g(side_);
  return store_.SetCipherSave(on);
}

RelayStatus RelayApp::Status() {
  RelayStatus s;
  s.tick = clock_.Ticks();
  std::shared_lock<std::shared_mutex> g(side_);
  FlushChangedLocked();

  auto row = [](size_t i, const AccountConfig& c, const char* state) {
    AccountRow r;
    r.cells = {std::to_string(i + 1), c.address, std::to_string(c.port), c.account,
               c.password.empty() ? std::string() : std::string("********"), UsedText(c.used), c.broker,
               state, std::to_string(c.futuresType), c.remark};
    return r;
  };
  if (accounts_) {
    RelayState& st = accounts_->state();
    platform::Lock m(st.mainLock);
    bool client;
    {
      platform::Lock c(st.clientLock);
      client = st.client.valid();
    }
    for (size_t i = 0; i < st.accounts.size(); ++i)
      s.accounts.push_back(row(i, st.accounts[i]->cfg, AccountStateText(st.accounts[i]->state.load(), client)));
  } else {
    const RelayConfig cfg = store_.Snapshot();
    for (size_t i = 0; i < cfg.accounts.size(); ++i) s.accounts.push_back(row(i, cfg.accounts[i], ""));
  }

  if (core_) {
    RelayContext& c = core_->context();
    auto lines = MemoryStatusLines(c);
    for (size_t i = 0; i < lines.size(); ++i) s.memoryLines[i] = lines[i];
    std::vector<WatchedThread> watched = {
        {t::kThreadDelete, &c.deleteMark, true},
        {std::string(t::kThreadSend) + "1", &c.sendMark, true},
        {t::kThreadLog, &c.logMark, true},
        {t::kThreadAccept, &c.acceptMark, true},
        {t::kThreadClientWorker, &c.workerMark[0], true},
        {t::kThreadClientWorker, &c.workerMark[1], true},
        {t::kThreadServerWorker, &c.serverWorkerMark[0], false},
        {t::kThreadServerWorker, &c.serverWorkerMark[1], false},
    };
    if (accounts_) {
      // The polling thread comes third on the thread page and counts like the client threads.
      watched.insert(watched.begin() + 2, {t::kThreadPoll, &accounts_->pushPool().mark(), true});
      for (int i = 0; i < AccountRelay::kThreads; ++i)
        watched.push_back({std::string(t::kThreadAccountSend) + std::to_string(i + 1), &accounts_->sendMark(i), false});
      watched.push_back({t::kThreadAnswers, &accounts_->answerMark(), false});
    }
    const uint64_t now = clock_.Ticks();
    for (const WatchedThread& w : watched) s.threads.push_back(WatchThread(w, now));
    s.connectionEvents = c.connectionEvents.Lines();
    s.clientMessages = c.clientMessages.Lines();
  }
  s.memoryLines[kMemoryLines - 1] = ThreadStatusLine(s.threads, &s.threadsCounted, &s.threadsStopped);
  return s;
}

}  // namespace kx::relay
