// Heartbeats, test requests and time-outs of client sessions, on a clock the test moves.
#include "RelayFixture.h"
#include "protocol/WireMessage.h"

using namespace kx::relay;
using kx::relay::testing::RelayFixture;

using RelayTimersTest = RelayFixture;

TEST_F(RelayTimersTest, ShouldSendAHeartbeatAfterThirtySecondsWithoutSending) {
  auto c = LoggedIn("u1");
  Advance(29000);
  EXPECT_FALSE(c->Receive(100));
  Advance(1001);
  auto hb = c->WaitFor("0", 10000);
  ASSERT_TRUE(hb);
  EXPECT_EQ(hb->Get("112"), "0");
  EXPECT_EQ(hb->Get("34"), "2");
}

TEST_F(RelayTimersTest, ShouldTestASilentClientFourTimesThenEndIt) {
  auto c = LoggedIn("u1");
  // Test requests fall due at 33, 63, 93 and 123 seconds of silence.
  int tests = 0;
  for (int second = 1; second <= 124 && !c->closed(); ++second) {
    AdvanceAndSettle(1000);
    for (;;) {
      auto m = c->Receive(30);
      if (!m) break;
      if (m->type() == "1") {
        ++tests;
        int want[] = {34, 64, 94, 124};
        EXPECT_EQ(second, want[tests - 1]) << "test request " << tests;
      }
    }
  }
  EXPECT_EQ(tests, 4);
  EXPECT_TRUE(c->WaitClosed(10000));
  EXPECT_TRUE(LogHas(" 测试请求无应答 u1"));
}

TEST_F(RelayTimersTest, ShouldKeepAClientThatAnswersAlive) {
  auto c = LoggedIn("u1");
  for (int i = 0; i < 10; ++i) {
    Advance(20000);
    ASSERT_TRUE(c->Send("0", {}, "u1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(c->closed());
  EXPECT_EQ(ctx().activeSessions.Count(), 1);
}

TEST_F(RelayTimersTest, ShouldEndAnUnauthenticatedClientTwentySecondsAfterAcceptEvenWithHeartbeats) {
  auto c = Connect();
  // The login clock starts when the relay accepts, which may come a moment after connect.
  ASSERT_TRUE(Eventually([&] { return ctx().activeSessions.Count() == 1; }));
  for (int i = 0; i < 4; ++i) {
    Advance(4900);
    ASSERT_TRUE(c->Send("0", {}, "x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(c->WaitClosed(100));
  Advance(500);
  EXPECT_TRUE(c->WaitClosed(10000));
  EXPECT_TRUE(LogHas(" 登录超时断开 "));
}

TEST_F(RelayTimersTest, ShouldCloseADelayedSessionThreeSecondsAfterItsLastAnswer) {
  auto c = LoggedIn("u1");
  ClientSession* s = nullptr;
  for (int i = 1; i <= kMaxClients; ++i)
    if (std::string(ctx().sessions[i]->name) == "u1") s = ctx().sessions[i];
  ASSERT_NE(s, nullptr);
  ctx().EnterDelayedClose(*s);
  kx::fix::FixPacket p;
  kx::fix::BeginReply(p, "A", false, "u1", "x", "-1", ctx().Now());
  kx::fix::FinishMessage(p);
  ASSERT_TRUE(ctx().QueueToClient(*s, p));
  auto last = c->WaitFor("A", 3000);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Get("10901"), "N");
  Advance(2990);
  EXPECT_FALSE(c->WaitClosed(100));
  Advance(20);
  EXPECT_TRUE(c->WaitClosed(10000));
  EXPECT_TRUE(LogHas(" 延时断开 u1"));
}

class RelayBoundedQueueTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayLimits l;
    l.maxQueuedBytes = 64 * 1024;
    StartRelay(l);
  }
};

TEST_F(RelayBoundedQueueTest, ShouldEndAClientThatStopsReadingWithoutGrowingMemory) {
  auto c = LoggedIn("u1");
  // Many test requests, never reading the answers: the relay's socket buffer fills, then its
  // queue, and it ends the session instead of holding more.
  std::string burst;
  for (int i = 0; i < 200; ++i)
    burst += kx::fix::EncodeWire("1", "u1", "0003", {{"112", std::string(300, 'p')}}, 2 + static_cast<uint32_t>(i));
  bool ended = false;
  for (int round = 0; round < 200 && !ended; ++round) {
    // A generous wait: a relay slowed by a sanitizer reads slowly but still reads until its
    // queue is full; a short wait here would stop the burst before that.
    if (platform::SendAll(c->fd(), burst.data(), burst.size(), 5000) != platform::IoResult::Ok) break;
    ended = LogText().find("客户端发送队列已满") != std::string::npos;
  }
  EXPECT_TRUE(LogHas("客户端发送队列已满"));
  EXPECT_TRUE(Eventually([&] { return ctx().activeSessions.Count() == 0; }));
  auto f = ctx().messageStore.Stats();
  EXPECT_LT(f.pagesCreated, 40);
}

TEST_F(RelayBoundedQueueTest, ShouldQueueAnAnswerSequenceWholeOrNotAtAll) {
  auto c = LoggedIn("u1");
  ClientSession* s = nullptr;
  for (int i = 1; i <= kMaxClients; ++i)
    if (std::string(ctx().sessions[i]->name) == "u1") s = ctx().sessions[i];
  ASSERT_NE(s, nullptr);
  std::vector<kx::fix::FixPacket> rows(3);
  std::vector<const kx::fix::FixPacket*> seq;
  for (size_t i = 0; i < rows.size(); ++i) {
    kx::fix::BeginReply(rows[i], "11250", true, "u1", "OK", "0", ctx().Now());
    kx::fix::AddField(rows[i], "10908", std::to_string(i));
    kx::fix::FinishMessage(rows[i]);
    seq.push_back(&rows[i]);
  }
  ASSERT_TRUE(ctx().QueueSequenceToClient(*s, seq.data(), seq.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    auto m = c->WaitFor("11250", 3000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Get("10908"), std::to_string(i));
  }
  // A sequence with one unfinished message is refused whole.
  kx::fix::FixPacket broken;
  kx::fix::BeginMessage(broken, "11250", "0003", "u1", ctx().Now());
  kx::fix::AddField(broken, "58", std::string(5000, 'x'));
  seq.push_back(&broken);
  EXPECT_FALSE(ctx().QueueSequenceToClient(*s, seq.data(), seq.size()));
  // So is one that was begun but never finished (it has no error of its own).
  kx::fix::FixPacket unfinished;
  kx::fix::BeginMessage(unfinished, "11250", "0003", "u1", ctx().Now());
  seq.back() = &unfinished;
  EXPECT_FALSE(ctx().QueueSequenceToClient(*s, seq.data(), seq.size()));
  EXPECT_FALSE(c->Receive(200));
}

TEST_F(RelayTimersTest, ShouldFreeTheSessionOfAClientThatVanishesMidMessage) {
  auto c = LoggedIn("u1");
  std::string w = kx::fix::EncodeWire("1", "u1", "0003", {{"112", "x"}}, 2);
  ASSERT_TRUE(c->SendRaw(w.substr(0, w.size() / 2)));
  c->Close();
  ASSERT_TRUE(Eventually([&] { return ctx().activeSessions.Count() == 0; }));
  Advance(3001);
  EXPECT_TRUE(Eventually([&] { return ctx().freeSessions.Queued() == kMaxClients; }));
}
