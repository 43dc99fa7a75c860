// Local IPv4 address and hardware address of the machine's network adapter, as the Windows
// adapter list (GetAdaptersInfo) gives them for a login message.
#pragma once
#include <string>

namespace platform {

struct AdapterInfo {
  std::string ipv4;  // dotted address, e.g. "192.0.2.7"
  std::string mac;   // "%02x-%02x-%02x-%02x-%02x-%02x", lower-case hex
};

// GetAdaptersInfo, first usable entry: the first adapter (in the system's order) that is up,
// is not a loopback, has a non-zero IPv4 address and a non-zero six-byte hardware address.
// Adapters without a hardware address (tunnels) are skipped. When none qualifies the result
// is {"127.0.0.1", "ff-ff-ff-ff-ff-ff"}. Never fails.
AdapterInfo PrimaryAdapter();

// Formats six bytes as the MAC text above.
std::string FormatMac(const unsigned char* six);

}  // namespace platform
