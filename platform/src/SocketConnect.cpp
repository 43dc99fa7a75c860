/*
 * Connects to an IPv4 address given as a number already in network byte order, because it is
 * stored into s_addr unchanged. It connects non-blocking, waits within one overall timeout while
 * rechecking cancel between poll slices, and confirms the result with SO_ERROR. The socket is
 * returned in blocking mode. Failures give an invalid Socket and set err.
 */
#include "platform/SocketConnect.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace platform {

Socket ConnectIPv4(uint32_t addr, uint16_t port, uint32_t timeoutMs, const std::atomic<bool>& cancel,
                   std::string* err) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addr;
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    if (err) *err = std::strerror(errno);
    return Socket();
  }
  SetNonBlocking(s.fd(), true);
  int r = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (r != 0 && errno != EINPROGRESS) {
    if (err) *err = std::strerror(errno);
    return Socket();
  }
  if (r != 0) {
    // Short slices so a cancel is seen soon; the deadline is kept over all of them.
    const uint64_t deadline = TickCount() + timeoutMs;
    for (;;) {
      if (cancel.load()) {
        if (err) *err = "connect cancelled";
        return Socket();
      }
      uint64_t now = TickCount();
      if (now >= deadline) {
        if (err) *err = "connect timed out";
        return Socket();
      }
      uint64_t left = deadline - now;
      // Each poll waits for the shorter of the time left and kCancelSliceMs.
      if (WaitWritable(s.fd(), static_cast<uint32_t>(left < kCancelSliceMs ? left : kCancelSliceMs))) break;
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      if (err) *err = std::strerror(soerr);
      return Socket();
    }
  }
  // Also catches a cancel after a connect that completed at once; here err is left untouched.
  if (cancel.load()) return Socket();
  SetNonBlocking(s.fd(), false);
  return s;
}

}  // namespace platform
