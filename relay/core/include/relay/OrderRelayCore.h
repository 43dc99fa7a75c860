// The relay's client side put together: context, log thread, client send and deletion
// threads, the idle server workers, the client workers and the accept thread, started in that
// order and stopped in reverse. Runs headless; windows only observe it.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "relay/RelayContext.h"
#include "relay/RelayThreads.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay {

struct RelayOptions {
  std::string programDir;            // CTALog is created here
  std::string bindAddress = "0.0.0.0";
  uint16_t port = 8507;              // 0 picks a free port (tests)
  RelayLimits limits;
};

class OrderRelayCore {
 public:
  OrderRelayCore(RelayOptions opts, platform::Clock& clock = platform::SystemClock::Instance());
  ~OrderRelayCore();
  // False when the port cannot be listened on (the rest keeps running, as the accept thread
  // simply ends).
  bool Start(IRequestDispatcher* dispatcher = nullptr);
  // Starts the log thread alone, so that what starts after it is logged (Start does it when
  // not done yet).
  void StartLog();
  // Stops every thread but the log thread, so that what is stopped after them still logs.
  void StopThreads();
  // StopThreads, then the log thread once it has written every queued line.
  void Stop();
  uint16_t port() const { return accept_ ? accept_->port() : 0; }
  RelayContext& context() { return *ctx_; }
  TMyThread_Log& logThread() { return *log_; }
  TMyThread_SendList& sendThread() { return *send_; }
  TMyThread_DelGuest& deleteThread() { return *delete_; }

  // The status lines of the main window, as texts.
  std::string StatusText() const;

 private:
  RelayOptions opts_;
  std::unique_ptr<RelayContext> ctx_;
  std::unique_ptr<StubDispatcher> stub_;
  std::unique_ptr<TMyThread_Log> log_;
  std::unique_ptr<TMyThread_SendList> send_;
  std::unique_ptr<TMyThread_DelGuest> delete_;
  std::unique_ptr<TMyServerWorkerThread> serverWorkers_[2];
  std::unique_ptr<TMyWorkerThread> workers_[2];
  std::unique_ptr<TMyAcceptThread> accept_;
  bool started_ = false;
};

}  // namespace kx::relay
