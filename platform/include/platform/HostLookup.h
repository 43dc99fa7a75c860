// Host name lookup for IPv4, as inet_addr + gethostbyname are used by the socket helpers.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// inet_addr: a dotted IPv4 text only; *addr gets the address in network order.
bool ParseDottedIPv4(const std::string& text, uint32_t* addr);
// gethostbyname (AF_INET): the system's host lookup; false when the name does not resolve.
bool LookupIPv4(const std::string& host, uint32_t* addr);

}  // namespace platform
