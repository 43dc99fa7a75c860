// Two socket calls of the quote channel: the local address (getsockname) its login uses to
// find its adapter, and a receive that never waits (recv on a readable socket).
#pragma once
#include <cstddef>
#include <string>

#include "platform/Socket.h"

namespace platform {

// Local IPv4 address of a socket as "%d.%d.%d.%d"; "0.0.0.0" when it has none.
std::string LocalIPv4(int fd);

// recv without waiting: Ok with *got > 0, Timeout when nothing is there yet, Closed or Error.
IoResult RecvNow(int fd, void* buf, size_t len, size_t* got);

}  // namespace platform
