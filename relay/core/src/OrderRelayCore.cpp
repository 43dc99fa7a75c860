/*
 * Owns the relay's shared context and the threads that serve it. Start installs the request
 * dispatcher, falling back to the stub with the context as its hub, then starts the log, send and
 * delete threads, two server workers and two client workers, and finally the accept thread, whose
 * listen result it returns. Stop ends the threads in a fixed order, closes every client socket,
 * and stops the log thread last. StatusText builds a GBK report from the session lists and both
 * stores.
 */
#include "relay/OrderRelayCore.h"

#include "platform/Encoding.h"
#include "relay/RelayTexts.h"

namespace kx::relay {

OrderRelayCore::OrderRelayCore(RelayOptions opts, platform::Clock& clock)
    : opts_(std::move(opts)), ctx_(std::make_unique<RelayContext>(clock, opts_.limits)) {}

OrderRelayCore::~OrderRelayCore() { Stop(); }

bool OrderRelayCore::Start(IRequestDispatcher* dispatcher) {
  // started_ is set before the listen attempt, so a failed Start still leaves Stop with threads to
  // end.
  if (started_) return true;
  started_ = true;
  if (!dispatcher) {
    stub_ = std::make_unique<StubDispatcher>(*ctx_);
    dispatcher = stub_.get();
  }
  ctx_->dispatcher = dispatcher;
  // StartLog does nothing when the log thread is already running.
  StartLog();
  send_ = std::make_unique<TMyThread_SendList>(*ctx_);
  send_->Start();
  delete_ = std::make_unique<TMyThread_DelGuest>(*ctx_);
  delete_->Start();
  for (int i = 0; i < 2; ++i) {
    serverWorkers_[i] = std::make_unique<TMyServerWorkerThread>(*ctx_, i);
    serverWorkers_[i]->Start();
  }
  for (int i = 0; i < 2; ++i) {
    workers_[i] = std::make_unique<TMyWorkerThread>(*ctx_, *dispatcher, i);
    workers_[i]->Start();
  }
  accept_ = std::make_unique<TMyAcceptThread>(*ctx_);
  // Connections are accepted only after every thread that serves them is running.
  return accept_->Start(opts_.bindAddress, opts_.port);
}

void OrderRelayCore::StartLog() {
  if (log_) return;
  log_ = std::make_unique<TMyThread_Log>(*ctx_, opts_.programDir);
  log_->Start();
}

void OrderRelayCore::Stop() {
  StopThreads();
  // The log thread stops after the others, so lines they queue while stopping still have a writer.
  if (log_) log_->Stop();
}

void OrderRelayCore::StopThreads() {
  // The guard makes a second Stop, including the one in the destructor, end no threads; only the
  // log thread is asked to stop again.
  if (!started_) return;
  started_ = false;
  if (accept_) accept_->Stop();
  // Waking the client poller lets workers blocked in it see the stop request; the wake is
  // withdrawn once they have been joined.
  ctx_->clientPort.Wake();
  for (auto& w : workers_)
    if (w) w->Stop();
  ctx_->clientPort.Unwake();
  ctx_->serverPort.Wake();
  for (auto& w : serverWorkers_)
    if (w) w->Stop();
  if (send_) send_->Stop();
  if (delete_) delete_->Stop();
  // With every thread that touches them stopped, the clients learn at once that the relay is gone.
  for (ClientSession* s : ctx_->sessions)
    if (s) ctx_->CloseSocket(*s);
}

std::string OrderRelayCore::StatusText() const {
  RelayContext& c = *ctx_;
  auto msg = c.messageStore.Stats();
  auto lg = c.logStore.Stats();
  std::string s;
  // The used figure is the total session count minus those still on the free list.
  s += platform::Utf8ToGbk("最大客户端数：") + std::to_string(c.freeSessions.Total());
  s += platform::Utf8ToGbk("   可用：") + std::to_string(c.freeSessions.Queued());
  s += platform::Utf8ToGbk("   已用：") + std::to_string(c.freeSessions.Total() - c.freeSessions.Queued()) + "\n";
  s += platform::Utf8ToGbk("登录客户端数：") + std::to_string(c.activeSessions.Count());
  s += platform::Utf8ToGbk("   正在删除：") + std::to_string(c.deletingSessions.Queued()) + "\n";
  s += platform::Utf8ToGbk("日志空间：") + std::to_string(lg.pagesAtStart);
  s += platform::Utf8ToGbk("   可用：") + std::to_string(lg.freePages);
  s += platform::Utf8ToGbk("   已用：") + std::to_string(lg.pagesInUse);
  s += platform::Utf8ToGbk("   等待处理日志：") + std::to_string(c.logQueue.Queued()) + "\n";
  s += platform::Utf8ToGbk("数据空间：") + std::to_string(msg.pagesAtStart);
  s += platform::Utf8ToGbk("   可用：") + std::to_string(msg.freePages);
  s += platform::Utf8ToGbk("   已用：") + std::to_string(msg.pagesInUse);
  s += platform::Utf8ToGbk("   当前数据页可用：") + std::to_string(msg.currentPageFree) + "\n";
  return s;
}

}  // namespace kx::relay
