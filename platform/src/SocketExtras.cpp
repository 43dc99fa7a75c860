/*
 * Descriptor helpers: the local IPv4 address as dotted text, and one non-blocking receive reported
 * as an IoResult.
 */
#include "platform/SocketExtras.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace platform {

std::string LocalIPv4(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
    return "0.0.0.0";
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&sa.sin_addr.s_addr);
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

// Ok only when bytes arrived. Zero bytes or ECONNRESET is Closed, and no queued data is Timeout.
IoResult RecvNow(int fd, void* buf, size_t len, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buf, len, MSG_DONTWAIT);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return IoResult::Ok;
    }
    if (n == 0) return IoResult::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::Timeout;
    return errno == ECONNRESET ? IoResult::Closed : IoResult::Error;
  }
}

}  // namespace platform
