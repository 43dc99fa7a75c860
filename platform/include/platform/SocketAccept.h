// Accepting TCP connections with a bounded wait, as select() + accept() on a listening socket.
#pragma once
#include <cstdint>

#include "platform/Socket.h"

namespace platform {

// accept: waits up to timeoutMs for a connection on the listening socket; an invalid Socket
// on time-out or error.
Socket AcceptTcp(int listenFd, uint32_t timeoutMs);

}  // namespace platform
