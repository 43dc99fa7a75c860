#include "platform/SocketAccept.h"

#include <sys/socket.h>

namespace platform {

Socket AcceptTcp(int listenFd, uint32_t timeoutMs) {
  if (!WaitReadable(listenFd, timeoutMs)) return Socket();
  return Socket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace platform
