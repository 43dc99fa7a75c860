// The one event the response thread sleeps on: every producer of its work signals it, and so
// does the link (its descriptor is handed to the link library).
#pragma once
#include <cstdint>

#include "platform/WakeSignal.h"

namespace kx::engine {

class WakeEvent {
 public:
  WakeEvent() : fd_(platform::NewWakeSignal()) {}
  ~WakeEvent() { platform::CloseWakeSignal(fd_); }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Signal() { platform::SignalWake(fd_); }
  // True when signalled within timeoutMs (every signal so far is taken).
  bool Wait(uint32_t timeoutMs) { return platform::WaitWake(fd_, timeoutMs); }

 private:
  int fd_;
};

}  // namespace kx::engine
