#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <regex>
#include <set>
#include <string>

#include "platform/NetAdapters.h"

namespace {

TEST(NetAdaptersTest, ShouldFormatMacAsLowerCaseHexWithHyphens) {
  const unsigned char b[6] = {0x00, 0x1A, 0xff, 0x0b, 0xC0, 0x01};
  EXPECT_EQ(platform::FormatMac(b), "00-1a-ff-0b-c0-01");
}

// The chosen address must be a real adapter's non-loopback address (or the documented default
// when the machine has none), never 0.0.0.0 and never a loopback address.
TEST(NetAdaptersTest, ShouldPickNonLoopbackAddressOfRealAdapterOrDefault) {
  platform::AdapterInfo a = platform::PrimaryAdapter();
  EXPECT_TRUE(std::regex_match(a.mac, std::regex("([0-9a-f]{2}-){5}[0-9a-f]{2}"))) << a.mac;
  if (a.ipv4 == "127.0.0.1") {
    EXPECT_EQ(a.mac, "ff-ff-ff-ff-ff-ff");
    return;
  }
  std::set<std::string> nonLoop;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char t[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, t, sizeof t);
    nonLoop.insert(t);
  }
  freeifaddrs(list);
  EXPECT_TRUE(nonLoop.count(a.ipv4)) << a.ipv4;
  EXPECT_NE(a.ipv4, "0.0.0.0");
  EXPECT_NE(a.mac, "00-00-00-00-00-00");
}

}  // namespace
