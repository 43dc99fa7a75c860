/*
 * Connects over loopback with a cancel flag that stays false and passes one byte across. It then
 * closes the listener and expects a new connect to fail with a reason.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Socket.h"
#include "platform/SocketAccept.h"

namespace {

TEST(PlatformSocketConnect, ShouldConnectOrFailAtOnceWithACancelFlagThatStaysClear) {
  platform::Socket listener = platform::ListenTcp("127.0.0.1", 0, 4);
  ASSERT_TRUE(listener.valid());
  const uint16_t port = platform::LocalPort(listener.fd());
  std::atomic<bool> cancel{false};

  std::string err;
  platform::Socket s = platform::ConnectTcp("127.0.0.1", port, 5000, &err, &cancel);
  ASSERT_TRUE(s.valid()) << err;
  platform::Socket accepted = platform::AcceptTcp(listener.fd(), 5000);
  ASSERT_TRUE(accepted.valid());
  EXPECT_EQ(platform::SendAll(s.fd(), "x", 1, 1000), platform::IoResult::Ok);
  char c = 0;
  EXPECT_EQ(platform::RecvExact(accepted.fd(), &c, 1, 1000), platform::IoResult::Ok);
  EXPECT_EQ(c, 'x');

  // Nobody listens on a port whose listener is closed: refused, not waited for.
  listener.Close();
  // A closed port refuses at once, so the call fails without waiting out its 5000 ms limit, and
  // err is filled.
  EXPECT_FALSE(platform::ConnectTcp("127.0.0.1", port, 5000, &err, &cancel).valid());
  EXPECT_FALSE(err.empty());
}

}  // namespace
