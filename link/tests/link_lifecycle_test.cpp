// Creating and deleting links: a link deleted while it connects, threads that do not start,
// and threads that sleep while there is nothing to do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LinkFixture.h"
#include "tunnel/ProxyMessages.h"

namespace kx::link::testing {
namespace {

// Where a login is held up when its link is deleted.
enum class Stage { kProxyReply, kSslHandshake, kLoginAnswer };

struct StopCase {
  const char* name;
  Stage stage;
};

class LinkStopTest : public LinkFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  // Accepts connections (the kernel does, from its backlog) and never says a word.
  platform::Socket mute = platform::ListenTcp("127.0.0.1", 0, 8);
};

// Every wait involved is 10 s, 20 s or, on the manual clock, endless: the delete must not
// wait for any of them, and must not free the link under the thread that is logging in.
TEST_P(LinkStopTest, ShouldAbortTheLoginAndFreeTheLinkWhenDeleted) {
  ASSERT_TRUE(mute.valid());
  uint16_t mutePort = platform::LocalPort(mute.fd());
  auto* l = new CConnectServerSocket(clock);
  l->Set("u001", "0004", 30, 1);
  switch (GetParam().stage) {
    case Stage::kProxyReply:
      l->Init("127.0.0.1", server->port());
      l->SetProxy(kx::tunnel::kProxySocks5, "127.0.0.1", mutePort, 0, "", "");
      break;
    case Stage::kSslHandshake: l->Init("127.0.0.1", mutePort); break;
    case Stage::kLoginAnswer:
      server->SetLoginSilent(true);
      l->Init("127.0.0.1", server->port());
      break;
  }
  std::atomic<int> result{1};
  std::atomic<bool> returned{false};
  std::thread login([&] {
    result = l->ConnectServer(LoginBody().c_str());
    returned = true;
  });
  switch (GetParam().stage) {
    case Stage::kProxyReply: ASSERT_TRUE(Eventually([&] { return l->State() == kStateConnecting; })); break;
    case Stage::kSslHandshake: ASSERT_TRUE(Eventually([&] { return l->State() == kStateConnected; })); break;
    case Stage::kLoginAnswer: ASSERT_TRUE(server->WaitFor("10100", 1, 5000)); break;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well inside the wait
  if (GetParam().stage == Stage::kProxyReply) {
    // Settings for the next login do not wait for this one.
    std::atomic<bool> set{false};
    std::thread setter([&] {
      l->SetProxy(kx::tunnel::kProxyNone, "", 0, 0, "", "");
      set = true;
    });
    EXPECT_TRUE(Eventually([&] { return set.load(); }, 3000));
    setter.join();
  }
  std::atomic<bool> deleted{false};
  std::thread remover([&] {
    delete l;
    deleted = true;
  });
  EXPECT_TRUE(Eventually([&] { return deleted && returned; }, 5000));
  remover.join();
  login.join();
  EXPECT_EQ(result, kLoginConnectFailed);
}

INSTANTIATE_TEST_SUITE_P(Stages, LinkStopTest,
                         ::testing::Values(StopCase{"ProxyReply", Stage::kProxyReply},
                                           StopCase{"SslHandshake", Stage::kSslHandshake},
                                           StopCase{"LoginAnswer", Stage::kLoginAnswer}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(LinkThreadsTest, ShouldNotMakeALinkWhoseThreadsDidNotAllStart) {
  platform::ManualClock clock;
  for (int started = 0; started < 3; ++started)
    EXPECT_ANY_THROW(CConnectServerSocket(clock, CConnectServerSocket::TestThreads{started})) << started;
}

class LinkIdleTest : public LinkFixture {};

// Real clock, generous bound: an idle send thread sleeps its longest period (20 ms), about
// 25 wakes in half a second, where a 1 ms poll would be about 500.
TEST_F(LinkIdleTest, ShouldLetTheSendThreadSleepWhileNothingIsQueued) {
  ASSERT_EQ(Login(), 0);
  Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint64_t before = link->sendPasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(link->sendPasses() - before, 100u);
  // Work still wakes it at once.
  ASSERT_EQ(link->Send("10908=1\x01", "11300"), 0);
  EXPECT_TRUE(server->WaitFor("11300", 1, 5000));
}

}  // namespace
}  // namespace kx::link::testing
