// A thread that owns its loop: started by Start, asked to stop by RequestStop (which also wakes
// a loop waiting on StopEvent/WaitStop), and joined in the destructor. No detached threads.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Sync.h"

namespace platform {

class Thread {
 public:
  Thread() = default;
  ~Thread() { Stop(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs body on a new thread; body should return soon after Stopping() turns true.
  void Start(std::function<void()> body, const std::string& name = {});
  void RequestStop() {
    stopping_.store(true, std::memory_order_release);
    stop_.Set();
  }
  void Join() {
    if (t_.joinable() && t_.get_id() != std::this_thread::get_id()) t_.join();
  }
  void Stop() { RequestStop(); Join(); }
  bool Running() const { return t_.joinable(); }
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Sleeps up to ms, returning true at once when a stop was requested.
  bool WaitStop(uint32_t ms) { return stop_.Wait(ms) || Stopping(); }

 private:
  std::thread t_;
  std::atomic<bool> stopping_{false};
  Event stop_{true, false};
};

}  // namespace platform
