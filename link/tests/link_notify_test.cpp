// Callers that sleep on one descriptor until any of their links has work.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "platform/WakeSignal.h"

namespace kx::link::testing {
namespace {

class LinkNotifyTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    fd = platform::NewWakeSignal();
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    links.clear();
    LinkFixture::TearDown();  // the links are gone before the descriptor closes
    platform::CloseWakeSignal(fd);
  }
  int fd = -1;
  std::vector<std::unique_ptr<CConnectServerSocket>> links;
};

TEST_F(LinkNotifyTest, ShouldWakeOneWaiterForEveryMessageOnManyLinks) {
  constexpr int kLinks = 8, kPushes = 40;
  for (int i = 0; i < kLinks; ++i) {
    links.push_back(std::make_unique<CConnectServerSocket>(clock));
    links.back()->Init("127.0.0.1", server->port());
    links.back()->Set("acct", "0004", 30, 1);
    links.back()->SetNotify(fd);
    ASSERT_EQ(links.back()->ConnectServer(LoginBody("acct" + std::to_string(i)).c_str()), 0);
  }
  // The waiter never polls: it takes messages only after a wake, and a wait that runs out
  // while messages are still due means a signal was missed.
  const int expected = kLinks * (kPushes + 1);  // each link's login answer too
  std::atomic<int> taken{0};
  std::atomic<int> missedWakes{0};
  std::vector<int> perLink(kLinks, 0);
  std::thread waiter([&] {
    char buf[kRecvTextSize];
    while (taken < expected) {
      if (!platform::WaitWake(fd, 5000)) {
        if (++missedWakes >= 2) return;
        continue;
      }
      for (int i = 0; i < kLinks; ++i)
        while (links[i]->TakeMessage(buf) >= 0) {
          ++perLink[i];
          ++taken;
        }
    }
  });
  for (int k = 0; k < kPushes; ++k) ASSERT_EQ(server->Push("11250", "10908=" + std::to_string(k) + "\x01"), kLinks);
  waiter.join();
  EXPECT_EQ(missedWakes, 0);
  EXPECT_EQ(taken, expected);
  for (int i = 0; i < kLinks; ++i) EXPECT_EQ(perLink[i], kPushes + 1) << i;
}

TEST_F(LinkNotifyTest, ShouldWakeOnStateChangesAndStaySilentWhenTurnedOff) {
  link->SetNotify(fd);
  EXPECT_TRUE(platform::WaitWake(fd, 5000));  // once at once, for what is already there
  ASSERT_EQ(Login(), 0);
  EXPECT_TRUE(platform::WaitWake(fd, 5000));
  Take();
  platform::WaitWake(fd, 0);  // reset whatever the take left
  server->DropAll();
  ASSERT_TRUE(platform::WaitWake(fd, 5000));
  EXPECT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));

  // A silence close on the clock wakes the waiter as well.
  link->Set("u001", "0004", 5, 1);
  ASSERT_EQ(Login(), 0);
  Take();
  server->SetSilent(true);
  platform::WaitWake(fd, 0);
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = platform::WaitWake(fd, 20000); });
  AdvanceUntil(woke, 60);
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));

  link->SetNotify(-1);
  server->SetSilent(false);
  ASSERT_EQ(Login(), 0);
  EXPECT_FALSE(platform::WaitWake(fd, 200));
}

}  // namespace
}  // namespace kx::link::testing
