// One connection under load and under quick close/reopen cycles.
#include "ChannelFixture.h"
#include "channel/FrameFormat.h"

namespace kx::channel::testing {
namespace {

class ChannelSocketConcurrentTest : public ChannelFixture {};

TEST_F(ChannelSocketConcurrentTest, ShouldDeliverABurstInOrderWhenTheTerminalFallsBehind) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  constexpr uint32_t kFrames = 9000;
  std::thread sender([&] {
    Bytes burst;
    for (uint32_t i = 0; i < kFrames; ++i) {
      Bytes d(4 + i % 300, 0);
      PutLe32(d.data(), i);
      Bytes f = sim::QFrame(100, d);
      burst.insert(burst.end(), f.begin(), f.end());
    }
    server.Send(1, burst);
  });
  // The terminal is late: the receive thread stops reading at the queue's limit instead of
  // dropping what it has queued.
  net->SetIdleLimitMs(400);
  ASSERT_TRUE(Eventually([&] { return net->socket(kQuote).recvQueueSize() >= 3000; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn) << "waiting for room is not the server's silence";
  EXPECT_LE(net->socket(kQuote).recvQueueSize(), 3000u + kReadSize / 8) << "one read past the limit at most";
  uint32_t expect = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<char> buf(32772);
  while (expect < kFrames && std::chrono::steady_clock::now() < deadline) {
    short len = 0;
    if (net->GetFrame(kQuote, buf.data(), &len) != 1) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ASSERT_EQ(static_cast<size_t>(len), 8 + expect % 300);
    ASSERT_EQ(Le32(reinterpret_cast<uint8_t*>(buf.data()) + 4), expect);
    ++expect;
  }
  sender.join();
  EXPECT_EQ(expect, kFrames);
}

TEST_F(ChannelSocketConcurrentTest, ShouldNeverHandAFrameOfAClosedConnectionToTheNextOne) {
  // The server keeps sending frames of the old connection's kind while the terminal reopens.
  std::atomic<bool> stop{false};
  ASSERT_EQ(OpenAndLogIn(), 0);
  std::thread pusher([&] {
    while (!stop) {
      server.Send(1, sim::QFrame(33, Bytes(200, 1)));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (int round = 0; round < 20; ++round) {
    net->CloseChannel(2);
    EXPECT_EQ(net->socket(kQuote).recvQueueSize(), 0u);
    ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 2), 1);
    // Nothing of the old connection may show up before this connection logs in.
    std::vector<char> buf(32772);
    short len = 0;
    EXPECT_EQ(net->GetFrame(kQuote, buf.data(), &len), 0) << "round " << round;
    EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "1.0.0", 0, 0, 0, 0), kLoginNoAnswer)
        << "history is already logged in";
    EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn);
  }
  stop = true;
  pusher.join();
}

}  // namespace
}  // namespace kx::channel::testing
