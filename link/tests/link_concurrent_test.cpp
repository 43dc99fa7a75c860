// Several caller threads on one link, and several links at once, started together.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LinkFixture.h"

namespace kx::link::testing {
namespace {

class LinkConcurrentTest : public LinkFixture {};

TEST_F(LinkConcurrentTest, ShouldPutFramesOnTheWireInSequenceOrderWhateverTheCaller) {
  ASSERT_EQ(Login(), 0);
  constexpr int kThreads = 4, kEach = 300;
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      std::string body = "10908=" + std::to_string(t) + "\x01";
      for (int i = 0; i < kEach; ++i)
        if (link->Send(body.c_str(), "11300") != 0) ++failures;
    });
  // Takers run at the same time as the senders.
  std::thread taker([&] {
    char buf[kRecvTextSize];
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) link->TakeMessage(buf);
  });
  go = true;
  for (auto& c : callers) c.join();
  taker.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(server->WaitFor("11300", kThreads * kEach, 20000));
  long last = 0;
  for (const auto& m : server->Received()) {
    long seq = std::stol(m.Field("34"));
    ASSERT_GT(seq, last);
    last = seq;
  }
  EXPECT_EQ(server->BadFrames(), 0);
}

TEST_F(LinkConcurrentTest, ShouldNeverSendAFrameBeforeTheLoginOfItsConnection) {
  // Callers keep sending while the server drops the link and the link logs in again: every
  // frame goes out after the login of the connection it goes out on.
  ASSERT_EQ(Login(), 0);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) {
      link->Send("10908=s\x01", "11300");
      link->Send("10908=a\x01", "A1");  // queued even while not connected
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 15; ++round) {
    server->DropAll();
    ASSERT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; })) << round;
    ASSERT_EQ(Login(), 0) << round;
  }
  stop = true;
  sender.join();
  EXPECT_EQ(server->FramesBeforeLogin(), 0);
  EXPECT_EQ(server->BadFrames(), 0);
  EXPECT_GE(server->Logins(), 16);
}

TEST_F(LinkConcurrentTest, ShouldLogInManyLinksAtOnce) {
  constexpr int kLinks = 6;
  std::vector<std::unique_ptr<CConnectServerSocket>> links;
  for (int i = 0; i < kLinks; ++i) {
    links.push_back(std::make_unique<CConnectServerSocket>(clock));
    links.back()->Init("127.0.0.1", server->port());
    links.back()->Set(("acct" + std::to_string(i)).c_str(), "0004", 30, 1);
  }
  std::atomic<bool> go{false};
  std::vector<int> results(kLinks, 1);
  std::vector<std::thread> ts;
  for (int i = 0; i < kLinks; ++i)
    ts.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      results[i] = links[i]->ConnectServer(LoginBody("acct" + std::to_string(i)).c_str());
    });
  go = true;
  for (auto& t : ts) t.join();
  for (int i = 0; i < kLinks; ++i) EXPECT_EQ(results[i], 0) << i;
  server->Push("11250", "10908=all\x01");
  for (auto& l : links) {
    char buf[kRecvTextSize];
    ASSERT_TRUE(Eventually([&] { return l->QueuedReceived() >= 2; }));
    l->TakeMessage(buf);
    ASSERT_GT(l->TakeMessage(buf), 0);
    EXPECT_EQ(Tag(buf, "10908"), "all");
  }
  links.clear();  // deleting live links stops their threads
}

}  // namespace
}  // namespace kx::link::testing
