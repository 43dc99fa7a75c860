// An auto-reset event that other libraries can signal too: an eventfd. Any thread (or a library
// handed Fd()) signals it; one waiter takes every signal given so far in one wake. Stands in for
// a Windows auto-reset event whose handle is shared with another module.
#pragma once
#include <cstdint>

namespace platform {

class NotifyEvent {
 public:
  NotifyEvent();  // check Valid(): creating the descriptor can fail
  ~NotifyEvent();
  NotifyEvent(const NotifyEvent&) = delete;
  NotifyEvent& operator=(const NotifyEvent&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // SetEvent.
  void Signal();
  // WaitForSingleObject with a time-out: true when signalled (the signal is taken), false on
  // time-out. An interrupted wait is retried with the time left.
  bool Wait(uint32_t timeoutMs);

 private:
  int fd_;
};

}  // namespace platform
