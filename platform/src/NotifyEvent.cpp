/*
 * Wraps a non-blocking eventfd counter as an auto-reset event: Signal adds one and Wait consumes
 * the whole count, so several signals sent before a wait wake it only once.
 */
#include "platform/NotifyEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

// If eventfd fails, fd_ stays negative, Signal does nothing and Wait returns false.
NotifyEvent::NotifyEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

NotifyEvent::~NotifyEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void NotifyEvent::Signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (2^64 - 2 pending signals) still leaves the event signalled.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool NotifyEvent::Wait(uint32_t timeoutMs) {
  if (fd_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint64_t n = 0;
    // Read comes first, so a timeout of 0 tries once and then fails. A failed read (the count is
    // zero, or another waiter took it) polls for the remaining time.
    if (::read(fd_, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r == 0) return false;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace platform
