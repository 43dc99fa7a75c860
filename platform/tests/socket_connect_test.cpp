#include "platform/SocketConnect.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/HostLookup.h"
#include "platform/Socket.h"
#include "platform/SocketAccept.h"

namespace {

uint32_t Loopback() {
  uint32_t a = 0;
  platform::ParseDottedIPv4("127.0.0.1", &a);
  return a;
}

TEST(PlatformSocketConnect, ShouldConnectFailOrGiveUpAsTheCancelFlagSays) {
  platform::Socket listener = platform::ListenTcp("127.0.0.1", 0, 4);
  ASSERT_TRUE(listener.valid());
  const uint16_t port = platform::LocalPort(listener.fd());
  std::atomic<bool> cancel{false};

  std::string err;
  platform::Socket s = platform::ConnectIPv4(Loopback(), port, 5000, cancel, &err);
  ASSERT_TRUE(s.valid()) << err;
  platform::Socket accepted = platform::AcceptTcp(listener.fd(), 5000);
  ASSERT_TRUE(accepted.valid());
  EXPECT_EQ(platform::SendAll(s.fd(), "x", 1, 1000), platform::IoResult::Ok);
  char c = 0;
  EXPECT_EQ(platform::RecvExact(accepted.fd(), &c, 1, 1000), platform::IoResult::Ok);
  EXPECT_EQ(c, 'x');

  // Nobody listens on a port whose listener is closed: refused, not waited for.
  listener.Close();
  EXPECT_FALSE(platform::ConnectIPv4(Loopback(), port, 5000, cancel, &err).valid());
  EXPECT_FALSE(err.empty());

  // A flag set before the call ends it without a connection.
  platform::Socket again = platform::ListenTcp("127.0.0.1", 0, 4);
  ASSERT_TRUE(again.valid());
  cancel = true;
  EXPECT_FALSE(platform::ConnectIPv4(Loopback(), platform::LocalPort(again.fd()), 5000, cancel).valid());
}

}  // namespace
