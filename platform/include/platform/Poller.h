// Completion-port style multiplexer (CreateIoCompletionPort / GetQueuedCompletionStatus /
// PostQueuedCompletionStatus) over one readiness backend. Every registration is one-shot:
// after an event is delivered the descriptor is silent until Rearm, so one worker at a time
// owns a descriptor's events, as one outstanding overlapped receive does.
#pragma once
#include <cstdint>

namespace platform {

struct PollEvent {
  uint64_t key;  // the completion key given at Add/Rearm
  bool readable;
  bool writable;
  bool hangup;   // peer closed or error: a receive will report it
};

class Poller {
 public:
  static constexpr uint32_t kRead = 1, kWrite = 2;
  static constexpr uint64_t kWakeKey = ~0ull;

  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Associates fd with the port under key, armed for events. False on failure (errno kept).
  bool Add(int fd, uint64_t key, uint32_t events);
  // Arms fd again (possibly with another key or events). False on failure (errno kept): the
  // descriptor then gets no more events, so the caller must end what it belongs to.
  bool Rearm(int fd, uint64_t key, uint32_t events);
  bool Remove(int fd);
  // Waits up to timeoutMs (-1 = no limit) for at most max events; returns the count, 0 on
  // time-out, -1 when the wait itself failed (errno kept; an interrupted wait is retried
  // inside, so -1 is never a time-out). A pending Wake shows as an event with kWakeKey in
  // every waiter.
  int Wait(PollEvent* out, int max, int timeoutMs);
  // Wakes every waiter until Unwake (used to stop workers).
  void Wake();
  void Unwake();
  const char* Name() const;
  // The backend's own descriptor (diagnostics and tests).
  int handle() const { return fd_; }

 private:
  int fd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace platform
