// Accepting TCP connections with a bounded wait, as select() + accept() on a listening socket.
#pragma once
#include <cstdint>

#include "platform/Socket.h"

namespace platform {

// accept: waits up to timeoutMs for a connection on the listening socket; an invalid Socket
// on time-out or error.
Socket AcceptTcp(int listenFd, uint32_t timeoutMs);

// accept on a blocking listening socket: waits until a connection arrives or the socket is shut
// down. The new socket is non-blocking and close-on-exec. An invalid Socket on failure, with
// the errno in *error (EINTR is retried inside).
Socket AcceptWaiting(int listenFd, int* error);

}  // namespace platform
