// The account send threads: logging accounts in, handing requests to their links, supervising
// and deleting links.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/WakeSignal.h"
#include "relay/accounts/AccountRelay.h"
#include "relay/accounts/AccountTexts.h"

namespace kx::relay {

namespace t = acct_text;

namespace {
std::string LinkText(void* link) {
  char b[32];
  std::snprintf(b, sizeof b, "%p", link);
  return b;
}

// Counts a link teardown from before its account shows state 0 until the link is deleted, so
// that whoever reads the states and then the count never misses one.
struct Teardown {
  explicit Teardown(std::atomic<int>& n) : n_(n) { ++n_; }
  ~Teardown() { --n_; }
  std::atomic<int>& n_;
};

// Sets a state unless the account is already at 0 (no link); returns the previous state.
int MarkDisconnect(std::atomic<int>& state) {
  int cur = state.load();
  while (cur != kAcctNoLink && !state.compare_exchange_weak(cur, kAcctDisconnect)) {}
  return cur;
}
}  // namespace

AccountRelay::AccountRelay(const LinkApi& api, IClientHub& port, platform::Clock& clock, const RelayConfig& cfg,
                           const MsgTypeTable& types, const BrokerAuthList& auth, std::string configDir,
                           AccountRelayOptions opts)
    : api_(api), port_(port), clock_(clock), types_(types), auth_(auth), configDir_(std::move(configDir)),
      opts_(std::move(opts)), pushPool_(clock, [this] { return PollPass(); }, opts_.pollIdleMs) {
  for (size_t i = 0; i < cfg.accounts.size() && i < static_cast<size_t>(kThreads); ++i)
    st_.accounts.push_back(std::make_unique<AccountSession>(cfg.accounts[i], static_cast<int>(i)));
  st_.options = cfg.options;
  loginSentAt_.assign(st_.accounts.size(), 0);
  wakeFd_ = platform::NewWakeSignal();
}

void AccountRelay::WakeAnswers() {
  if (wakeFd_ >= 0) platform::SignalWake(wakeFd_);
}

AccountRelay::~AccountRelay() {
  Stop();
  for (auto& a : st_.accounts) {
    platform::Lock g(a->lock);
    if (a->link) api_.delLink(a->link);
    a->link = nullptr;
  }
  if (wakeFd_ >= 0) platform::CloseWakeSignal(wakeFd_);
}

void AccountRelay::Start() {
  if (started_.exchange(true)) return;
  for (int i = 0; i < kThreads; ++i) {
    sendThreads_[i] = std::make_unique<platform::Thread>();
    platform::Thread* th = sendThreads_[i].get();
    sendThreads_[i]->Start(
        [this, i, th] {
          const bool idle = i >= static_cast<int>(st_.accounts.size());
          ThreadMark& mark = sendMarks_[i];
          while (!th->Stopping()) {
            if (idle) {
              mark.BeginWait(clock_.Ticks());
              th->WaitStop(platform::kInfinite);
              continue;
            }
            mark.Pass(clock_.Ticks());
            if (!SendCycle(i)) {
              mark.BeginWait(clock_.Ticks());
              st_.accounts[static_cast<size_t>(i)]->work.Wait(opts_.idleWaitMs);
              mark.EndWait(clock_.Ticks());
            }
          }
        },
        "relay-acctsend");
  }
  answerThread_.Start(
      [this] {
        // Woken by the links as soon as a message arrives; the poll period is the longest wait.
        while (!answerThread_.Stopping()) {
          answerMark_.Pass(clock_.Ticks());
          if (RecvPass() == 0) {
            answerMark_.BeginWait(clock_.Ticks());
            if (wakeFd_ >= 0) platform::WaitWake(wakeFd_, opts_.idleWaitMs);
            else answerThread_.WaitStop(opts_.idleWaitMs);
            answerMark_.EndWait(clock_.Ticks());
          }
        }
      },
      "relay-answers");
  pushPool_.Start();
}

void AccountRelay::Stop() {
  if (!started_.exchange(false)) return;
  // First: it queues logins for the send threads.
  pushPool_.Stop();
  for (auto& th : sendThreads_)
    if (th) th->RequestStop();
  for (auto& a : st_.accounts) a->work.Set();
  for (auto& th : sendThreads_)
    if (th) th->Join();
  answerThread_.RequestStop();
  WakeAnswers();
  answerThread_.Join();
}

void AccountRelay::OnClientEnded(ClientRef ref, std::string_view) {
  {
    platform::Lock g(st_.mainLock);
    if (!EndClient(ref)) return;
  }
  // What this client asked for is owed to nobody now: answers still on their way (the links
  // hand on what they hold when deleted) are dropped, not merged and sent to the next client.
  // Each under its own lock, taken after the main lock is left, as the queries take them; a
  // client that logged in meanwhile owns its own queries (numbered anew), so they are left.
  auto noClient = [&] {
    platform::Lock c(st_.clientLock);
    return !st_.client.valid();
  };
  { platform::Lock g(st_.fundsLock); if (noClient()) st_.fundsOwed = false; }
  { platform::Lock g(st_.positionsLock); if (noClient()) st_.positionsOwed = st_.statementOwed = false; }
  { platform::Lock g(st_.ordersLock); if (noClient()) st_.ordersOwed = false; }
  { platform::Lock g(st_.fillsLock); if (noClient()) st_.fillsOwed = false; }
}

bool AccountRelay::EndClient(ClientRef ref) {
  {
    platform::Lock c(st_.clientLock);
    if (!(st_.client == ref)) return false;
    st_.client = ClientRef{};
  }
  st_.codesOwed = false;
  st_.loginPending = false;
  st_.codesRequested = false;
  st_.accountStatusWanted = false;
  for (auto& a : st_.accounts) {
    // Decided under the main lock, like every automatic login: none can follow this line.
    a->reloginAllowed = false;
    a->reloginUnderWay = false;
    a->reloginFailures = 0;
    ++a->gen;
    MarkDisconnect(a->state);
    a->work.Set();
  }
  return true;
}

void AccountRelay::Enqueue(AccountSession& a, AccountRequest r) {
  {
    platform::Lock g(a.queueLock);
    a.queue.push_back(std::move(r));
  }
  a.work.Set();
}

bool AccountRelay::SendCycle(int i) {
  if (i < 0 || i >= static_cast<int>(st_.accounts.size())) return false;
  const char* step = "queue";
  try {
    return SendStep(i, &step);
  } catch (const std::exception& e) {
    // One bad message must not end the thread: the cycle goes on with the next.
    port_.Log(std::string(t::kSendError) + std::to_string(i) + "][" + step + "][" + e.what() + "]");
  } catch (...) {
    port_.Log(std::string(t::kSendError) + std::to_string(i) + "][" + step + "][?]");
  }
  return true;
}

bool AccountRelay::SendStep(int i, const char** step) {
  AccountSession& a = *st_.accounts[static_cast<size_t>(i)];
  std::optional<AccountRequest> r;
  {
    platform::Lock g(a.queueLock);
    if (!a.queue.empty()) {
      r = std::move(a.queue.front());
      a.queue.pop_front();
    }
  }
  if (!r) {
    *step = "supervise";
    Supervise(a);
    return false;
  }
  if (r->login) {
    *step = "login";
    if (a.state.load() == kAcctLoginQueued) SendLogin(a, *r);
    return true;
  }
  if (a.state.load() != kAcctLoggedIn) {
    *step = "refuse";
    NotConnected(a, *r);
    return true;
  }
  *step = "send";
  // A hard cap per link and second: a request over it waits at the head of the queue.
  const uint64_t now = clock_.Ticks();
  if (now - a.windowStart > 999) {
    a.windowStart = now;
    a.windowCount = 0;
  }
  if (a.windowCount >= static_cast<int>(opts_.maxPerSecond)) {
    if (a.windowCount++ == static_cast<int>(opts_.maxPerSecond)) port_.Log(" [" + a.cfg.account + t::kRateCapped);
    platform::Lock g(a.queueLock);
    a.queue.push_front(std::move(*r));
    return false;
  }
  ++a.windowCount;
  SendRequest(a, *r);
  return true;
}

void AccountRelay::SendLogin(AccountSession& a, const AccountRequest& r) {
  const std::string& acct = a.cfg.account;
  // A login queued for a client session that has ended since.
  if (r.gen != a.gen.load()) return;
  port_.Log(" [" + acct + "] [" + std::to_string(a.index) + t::kSendingLogin + acct + "]");
  // A new link never replaces one that still exists: the old one is drained and deleted first.
  if (a.link) DeleteLink(a, true);
  void* link = api_.newLink(true);
  if (!link) {
    MarkDisconnect(a.state);
    platform::Lock g(a.lock);
    Drained gone{Drained::kLinkGone, {}};
    gone.gen = r.gen;
    a.drained.push_back(std::move(gone));
    WakeAnswers();
    return;
  }
  {
    platform::Lock g(a.lock);
    a.link = link;
    a.linkGen = r.gen;
  }
  port_.Log(" [" + acct + "][newlink][" + LinkText(link) + "]");
  if (api_.setNotify && wakeFd_ >= 0) api_.setNotify(link, wakeFd_);
  api_.set(link, acct.c_str(), "0004", 30, 1);
  port_.Log(" [" + acct + "][set][" + LinkText(link) + "]");
  api_.init(link, a.cfg.address.c_str(), a.cfg.port);
  port_.Log(" [" + acct + "][init][" + LinkText(link) + "][" + a.cfg.address + ":" + std::to_string(a.cfg.port) + "]");
  loginSentAt_[static_cast<size_t>(a.index)] = clock_.Ticks();
  // Blocks until answered. Without the account lock: only this thread deletes the link, and the
  // answer thread must keep taking the other accounts' answers meanwhile.
  const int rc = api_.login(link, r.body.c_str());
  // The client session changed during the call: the next session's own login (queued behind
  // this one) replaces this link; nothing here may touch its state.
  if (r.gen != a.gen.load()) {
    WakeAnswers();
    return;
  }
  if (rc >= 0) {
    int expect = kAcctLoginQueued;
    // Fails when the answer already logged the account in (1) or the client left (4).
    a.state.compare_exchange_strong(expect, kAcctLoginSent);
    WakeAnswers();
    return;
  }
  port_.Log(std::string(t::kLoginSendFailed) + std::to_string(rc) + "]" + acct);
  MarkDisconnect(a.state);
  DeleteLink(a);
}

void AccountRelay::SendRequest(AccountSession& a, const AccountRequest& r) {
  int rc;
  {
    platform::Lock g(a.lock);
    rc = a.link ? api_.send(a.link, r.body.c_str(), r.type.c_str()) : -1;
  }
  if (rc >= 0) return;
  port_.Log(std::string(t::kSendFailed) + a.cfg.account);
  ErrorAnswer(a, r);
}

void AccountRelay::NotConnected(AccountSession& a, const AccountRequest& r) {
  if (r.own) return;
  port_.Log(std::string(t::kNotConnectedLog) + a.cfg.account);
  if (r.type == "13300") port_.Log(std::string(t::kSend13300) + ClientName());
  ErrorAnswer(a, r);
}

void AccountRelay::ErrorAnswer(AccountSession& a, const AccountRequest& r) {
  if (r.own) return;
  if (r.trackSeq) {
    // Refused here, never sent: no answer will come for it and none must be awaited.
    platform::Lock g(st_.ordersLock);
    a.tracker.Forget(r.trackSeq);
  }
  // This account will not answer this query: the merge goes on without it.
  if (r.queryKind != kQueryNone) AbandonPart(a, r.queryKind, r.queryNo);
  const int req = fix::GetFieldInt(r.type);
  if (req == 11000 || req < 11000 || req > 39998) return;
  int answer = types_.AnswerType(req);
  if (answer <= 0) answer = req == 11800 ? 13750 : req == 12000 ? 12001 : req + 50;
  port_.Log(std::string(t::kNotConnectedLog) + std::to_string(answer));
  // The stored body is plain (never scrambled): index it as a message of its own.
  fix::FixPacket src;
  fix::BeginMessage(src, r.type, "0", "0", port_.Now());
  AddBody(src, r.body);
  if (!fix::FinishMessage(src)) return;
  std::string clientId;
  switch (r.queryKind) {
    case kQueryFunds: { platform::Lock g(st_.fundsLock); clientId = st_.fundsId; break; }
    case kQueryPositions: { platform::Lock g(st_.positionsLock); clientId = st_.positionsId; break; }
    case kQueryOrders: { platform::Lock g(st_.ordersLock); clientId = st_.ordersId; break; }
    case kQueryFills: { platform::Lock g(st_.fillsLock); clientId = st_.fillsId; break; }
    case kQueryStatement: { platform::Lock g(st_.positionsLock); clientId = st_.statementId; break; }
    case kQueryCodes: { platform::Lock g(st_.mainLock); clientId = st_.codesId; break; }
    default: break;
  }
  std::string block = std::string("10901=N\x01" "10902=-1\x01" "10903=") + t::kNotConnected + "\x01";
  Rewrite rw;
  rw.block = block;
  rw.account = a.cfg.account;
  rw.channel = a.cfg.account;
  rw.queryNo = clientId;  // the client's own id, never the relay's query number
  const std::string_view contract = fix::GetField(src, "10035");
  rw.hasContract = !contract.empty();
  rw.contract = contract;
  fix::FixPacket p;
  fix::BeginMessage(p, std::to_string(answer), "0004", a.cfg.account, port_.Now());
  AddBody(p, RewriteBody(fix::View(src), rw));
  if (fix::FinishMessage(p)) ToClient(p);
}

void AccountRelay::Supervise(AccountSession& a) {
  const int s = a.state.load();
  if (s == kAcctLoggedIn || s == kAcctLoginSent) {
    bool alive;
    {
      platform::Lock g(a.lock);
      alive = a.link && api_.getState(a.link) != 0;
    }
    // An answer that never comes is a failed login, not a wait without end.
    const bool late = s == kAcctLoginSent && clock_.Ticks() - loginSentAt_[static_cast<size_t>(a.index)] >= opts_.loginAnswerMs;
    if (alive && !late) return;
    Teardown busy(linksDeleting_);
    // Stamped before the state reads 0, so the polling thread never sees an old stamp.
    a.disconnectTime = clock_.Ticks();
    int expect = s;
    if (!a.state.compare_exchange_strong(expect, kAcctNoLink)) return;
    DeleteLink(a, false, s == kAcctLoggedIn);
  } else if (s == kAcctReset) {
    int expect = s;
    a.disconnectTime = clock_.Ticks();
    if (a.state.compare_exchange_strong(expect, kAcctNoLink)) {
      port_.Log(" [" + a.cfg.account + t::kDelayedDisconnect);
      WakePoll();
    }
  } else if (s == kAcctDisconnect) {
    Teardown busy(linksDeleting_);
    int expect = s;
    a.disconnectTime = clock_.Ticks();
    if (!a.state.compare_exchange_strong(expect, kAcctNoLink)) return;
    DeleteLink(a);
  }
}

void AccountRelay::DeleteLink(AccountSession& a, bool replaced, bool dropped) {
  void* link;
  {
    platform::Lock g(a.lock);
    link = a.link;
    if (!link) return;
    port_.Log(" [" + a.cfg.account + t::kDelLink);
    // What the link still holds (final answers, pushes, a refusal) is handed on, not lost.
    char buf[4096];
    for (int n; (n = api_.recvBuff(link, buf)) > 0;)
      a.drained.push_back(Drained{Drained::kMessage, std::string(buf, static_cast<size_t>(n < 4096 ? n : 4095)),
                                  false, false, a.linkGen});
    a.drained.push_back(Drained{Drained::kLinkGone, {}, replaced, dropped, a.linkGen});
    a.link = nullptr;
  }
  // Nobody else can reach the handle any more.
  api_.delLink(link);
  port_.Log(" [" + a.cfg.account + t::kDelLinkDone);
  WakeAnswers();
  WakePoll();
}

}  // namespace kx::relay
