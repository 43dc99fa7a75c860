/*
 * Turns host text into an IPv4 address in network byte order, either by parsing dotted text or by
 * asking the resolver.
 */
#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace platform {

bool ParseDottedIPv4(const std::string& text, uint32_t* addr) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}

bool LookupIPv4(const std::string& host, uint32_t* addr) {
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Only the first IPv4 result is used; a failed lookup leaves *addr untouched.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  *addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

}  // namespace platform
