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
  // Three intervals and more pass; each heartbeat is answered, and the answers count as
  // traffic, so no test request goes out although nothing else arrives.
  for (size_t beat = 1; beat <= 4; ++beat) {
    size_t received = link->QueuedReceived();
    clock.Advance(beat == 1 ? 1000 : 31000);
    ASSERT_TRUE(server->WaitFor("0", beat, 5000)) << beat;
    ASSERT_TRUE(Eventually([&] { return link->QueuedReceived() > received; })) << beat;
  }
  Settle();
  EXPECT_EQ(Count("1"), 0u);
  EXPECT_EQ(link->State(), kStateLoggedIn);
}

TEST_F(LinkHeartbeatTest, ShouldSendTestRequestAfterThreeIntervalsOfSilenceAndCloseTenSecondsLater) {
  LogIn(30);
  server->SetSilent(true);
  clock.Advance(90000);
  Settle();
  EXPECT_EQ(Count("1"), 0u);
  clock.Advance(1000);
  ASSERT_TRUE(server->WaitFor("1", 1, 5000));
  EXPECT_EQ(server->Received().back().Field("112"), "09:00:00");
  clock.Advance(10000);
  Settle();
  EXPECT_EQ(link->State(), kStateLoggedIn);
  clock.Advance(1000);
  EXPECT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));
}

TEST_F(LinkHeartbeatTest, ShouldKeepAtMostOneHeartbeatWaitingWhileWritesStall) {
  LogIn(30);
  server->SetReading(false);
  const std::string body = "10908=" + std::string(1000, 'b') + "\x01";
  // Send until the socket buffers are full and the queue stops draining.
  bool stalled = false;
  size_t sent = 0;
  for (int batch = 0; batch < 200 && !stalled; ++batch) {
    for (int i = 0; i < 100; ++i, ++sent) ASSERT_EQ(link->Send(body.c_str(), "11300"), 0);
    stalled = !Eventually([&] { return link->QueuedToSend() == 0; }, 200);
  }
  ASSERT_TRUE(stalled);
  // The server keeps talking, so only the heartbeat is due, cycle after cycle.
  server->Push("11250", "10908=x\x01");
  size_t waiting = link->QueuedToSend();
  clock.Advance(31000);
  uint64_t start = link->heartbeatPasses();
  ASSERT_TRUE(Eventually([&] { return link->heartbeatPasses() >= start + 25; }));
  EXPECT_LE(link->QueuedToSend(), waiting + 1);
  server->SetReading(true);
  ASSERT_TRUE(server->WaitFor("11300", sent, 30000));
  Settle();
  EXPECT_LE(Count("0"), 1u);
  EXPECT_EQ(link->State(), kStateLoggedIn);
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
