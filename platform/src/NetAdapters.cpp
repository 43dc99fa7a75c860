#include "platform/NetAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace platform {

std::string FormatMac(const unsigned char* b) {
  // Reads six bytes from b; 17 characters plus the NUL fit the buffer.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02x-%02x-%02x-%02x-%02x-%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return buf;
}

AdapterInfo PrimaryAdapter() {
  AdapterInfo def{"127.0.0.1", "ff-ff-ff-ff-ff-ff"};
  // getifaddrs walks the kernel's netlink list: AF_PACKET entries carry the hardware
  // address, AF_INET entries the addresses, both keyed by interface name.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0 || !list) return def;
  std::map<std::string, std::string> macs;
  std::vector<std::pair<std::string, std::string>> v4;  // order of the system's list
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_name) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
      static const unsigned char zero[6] = {};
      // Only six-byte, non-zero link addresses count, so an interface without a real MAC never
      // matches.
      if (ll->sll_halen == 6 && std::memcmp(ll->sll_addr, zero, 6) != 0)
        macs[a->ifa_name] = FormatMac(ll->sll_addr);
    } else if (a->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if (in->sin_addr.s_addr == 0) continue;
      char txt[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &in->sin_addr, txt, sizeof txt)) v4.emplace_back(a->ifa_name, txt);
    }
  }
  freeifaddrs(list);
  // Matching runs after freeifaddrs, on the copied strings.
  for (const auto& [name, ip] : v4) {
    auto m = macs.find(name);
    if (m != macs.end()) return {ip, m->second};
  }
  return def;
}

}  // namespace platform
