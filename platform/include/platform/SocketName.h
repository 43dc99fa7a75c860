// getsockname of a connected socket, as the channel's login needs it to find its adapter.
#pragma once
#include <string>

namespace platform {

// Local IPv4 address of a socket as "%d.%d.%d.%d"; "0.0.0.0" when it has none.
std::string LocalIPv4(int fd);

}  // namespace platform
