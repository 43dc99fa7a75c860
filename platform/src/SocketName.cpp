/*
 * Formats a socket's local IPv4 address as dotted text by printing the network-order bytes in
 * memory order; an invalid descriptor, a getsockname failure or a non-IPv4 family yields 0.0.0.0.
 */
#include "platform/SocketName.h"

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

}  // namespace platform
