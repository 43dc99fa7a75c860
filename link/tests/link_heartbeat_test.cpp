// Heartbeats, test requests and the silence watch, driven by a manual clock.
#include <gtest/gtest.h>

#include "LinkFixture.h"

namespace kx::link::testing {
namespace {

class LinkHeartbeatTest : public LinkFixture {
 protected:
  // Lets the heartbeat thread look at the clock at least twice more.
  void Settle() {
    uint64_t start = link->heartbeatPasses();
    ASSERT_TRUE(Eventually([&] { return link->heartbeatPasses() >= start + 2; }));
  }
  size_t Count(const std::string& type) {
    size_t n = 0;
    for (const auto& m : server->Received()) n += m.type == type;
    return n;
  }
  void LogIn(int heartbeat) {
    link->Set("u001", "0004", heartbeat, 1);
    ASSERT_EQ(Login(), 0);
    Take();
  }
};

TEST_F(LinkHeartbeatTest, ShouldSendHeartbeatOnlyAfterHeartbeatIntervalWithoutSending) {
  LogIn(30);
  clock.Advance(30000);
  Settle();
  EXPECT_EQ(Count("0"), 0u);
  clock.Advance(1000);
  ASSERT_TRUE(server->WaitFor("0", 1, 5000));
  // The server's answer counts as traffic, so no test request follows.
  Settle();
  EXPECT_EQ(Count("1"), 0u);
}

TEST_F(LinkHeartbeatTest, ShouldSendTestRequestAfterThreeIntervalsOfSilenceAndCloseAfterGrace) {
  LogIn(30);
  server->SetSilent(true);
  clock.Advance(90000);
  Settle();
  EXPECT_EQ(Count("1"), 0u);
  clock.Advance(1000);
  ASSERT_TRUE(server->WaitFor("1", 1, 5000));
  EXPECT_EQ(server->Received().back().Field("112"), "09:00:00");
  // Ten seconds is not enough while the interval is longer: the server gets H seconds.
  clock.Advance(20000);
  Settle();
  EXPECT_EQ(link->State(), kStateLoggedIn);
  clock.Advance(11000);
  EXPECT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));
}

TEST_F(LinkHeartbeatTest, ShouldClearTestRequestWhenTheServerAnswers) {
  LogIn(30);
  clock.Advance(91000);
  ASSERT_TRUE(server->WaitFor("1", 1, 5000));
  // The simulator answers the test request with a heartbeat carrying 112.
  ASSERT_TRUE(Eventually([&] { return link->QueuedReceived() >= 1; }));
  clock.Advance(40000);
  Settle();
  EXPECT_EQ(link->State(), kStateLoggedIn);
}

// With a short interval heartbeats keep going out; the silence watch must still drop the link.
TEST_F(LinkHeartbeatTest, ShouldDropSilentServerEvenWhileHeartbeatsGoOut) {
  LogIn(5);
  server->SetSilent(true);
  for (int i = 0; i < 10 && link->State() == kStateLoggedIn; ++i) {
    clock.Advance(6000);
    Settle();
  }
  EXPECT_EQ(link->State(), kStateNotConnected);
  EXPECT_TRUE(server->WaitFor("0", 2, 5000));
  EXPECT_EQ(Count("1"), 1u);
}

TEST_F(LinkHeartbeatTest, ShouldNeverBeatNorCloseWithZeroInterval) {
  LogIn(0);
  server->SetSilent(true);
  clock.Advance(1000000);
  Settle();
  EXPECT_EQ(link->State(), kStateLoggedIn);
  EXPECT_EQ(Count("0") + Count("1"), 0u);
}

}  // namespace
}  // namespace kx::link::testing
