#include "platform/WakeSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int NewWakeSignal() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

bool SignalWake(int fd) {
  if (fd < 0) return false;
  uint64_t one = 1;
  for (;;) {
    ssize_t n = write(fd, &one, sizeof one);
    if (n == static_cast<ssize_t>(sizeof one)) return true;
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: the counter is at its maximum, which still reads as signalled.
    return n < 0 && errno == EAGAIN;
  }
}

bool WaitWake(int fd, uint32_t timeoutMs) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs > 0x7fffffffu ? -1 : static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  uint64_t count = 0;
  // Another waiter may have taken it meanwhile (EAGAIN): that is not a signal for this one.
  return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

void CloseWakeSignal(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace platform
