/*
 * Accepts connections: AcceptTcp waits up to a timeout and returns a blocking socket, while
 * AcceptWaiting takes an already queued connection without waiting.
 */
#include "platform/SocketAccept.h"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

Socket AcceptTcp(int listenFd, uint32_t timeoutMs) {
  if (!WaitReadable(listenFd, timeoutMs)) return Socket();
  return Socket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

// The socket comes back non-blocking; on failure error receives errno, where EAGAIN means none was
// queued.
Socket AcceptWaiting(int listenFd, int* error) {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return Socket(fd);
    if (errno == EINTR) continue;
    if (error) *error = errno;
    return Socket();
  }
}

}  // namespace platform
