// Faults of the client side over real loopback sockets: a handler that throws, control bytes
// from a client in the log, partial writes, and deadlines on the real clock of an idle relay.
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "RelayFixture.h"
#include "protocol/WireMessage.h"
#include "relay/RequestDispatcher.h"

using namespace kx::relay;
using kx::relay::testing::RelayFixture;

namespace {

// The stand-in dispatcher, except that one request type throws.
class ThrowingDispatcher final : public IRequestDispatcher {
 public:
  explicit ThrowingDispatcher(IClientHub& hub) : stub_(hub) {}
  void Dispatch(IClientLink& c, const kx::fix::FixPacket& m, std::string_view type, kx::fix::FixPacket& scratch) override {
    if (type == "11200") throw std::runtime_error("handler broke");
    stub_.Dispatch(c, m, type, scratch);
  }
  void OnClientEnded(ClientRef ref, std::string_view name) override { stub_.OnClientEnded(ref, name); }

 private:
  StubDispatcher stub_;
};

class RelayFaultsTest : public RelayFixture {};

TEST_F(RelayFaultsTest, ShouldEndASessionWhoseHandlerThrowsAndGiveItsSlotBack) {
  relay_.reset();
  RelayOptions o;
  // The dispatcher needs the hub of the relay it serves: build the relay, then start it with it.
  o.programDir = dir_ + "/";
  o.bindAddress = "127.0.0.1";
  o.port = 0;
  relay_ = std::make_unique<OrderRelayCore>(o, clock_);
  ThrowingDispatcher d(relay_->context());
  ASSERT_TRUE(relay_->Start(&d));
  auto c = LoggedIn("u1");
  auto other = LoggedIn("u2");
  ASSERT_TRUE(c->Send("11200", {{"10908", "1"}}, "u1"));
  EXPECT_TRUE(c->WaitClosed(5000));
  EXPECT_TRUE(LogHas(" 处理客户端消息发生异常 [")) << LogText();
  EXPECT_TRUE(LogHas("][u1] handler broke"));
  // The other client is served as before, and the slot comes back after the grace period.
  other->Send("1", {{"112", "still"}}, "u2");
  auto hb = other->WaitFor("0", 5000);
  ASSERT_TRUE(hb);
  EXPECT_EQ(hb->Get("112"), "still");
  ASSERT_TRUE(Eventually([&] { return ctx().deletingSessions.Queued() == 1; }));
  Advance(3001);
  EXPECT_TRUE(Eventually([&] { return ctx().freeSessions.Queued() == kMaxClients - 1; }));
  relay_.reset();  // before the dispatcher goes
}

TEST_F(RelayFaultsTest, ShouldNotLetAClientWriteLinesIntoTheLog) {
  auto c = Connect();
  const std::string forged = "12:00:00 000 forged line";
  ASSERT_TRUE(c->SendRaw("GET / HTTP/1.1\r\n" + forged + "\r\n\r\n"));
  ASSERT_TRUE(c->WaitClosed(5000));
  ASSERT_TRUE(LogHas(" [检验失败] [0]GET / HTTP/1.1\\r\\n12:00:00"));
  const std::string log = LogText();
  EXPECT_EQ(log.find("\r\n" + forged), std::string::npos) << log;
  // Every line is one of ours: it starts with the relay's own time (the test clock's 10:00).
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    EXPECT_EQ(log.compare(start, 6, "10:00:"), 0) << log.substr(start, end - start);
    start = end + 2;
  }
}

TEST_F(RelayFaultsTest, ShouldDeliverIntactFramesAfterPartialSends) {
  auto c = LoggedIn("u1");
  int small = 4096;  // so the socket fills after a few answers
  ASSERT_EQ(setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  ClientSession* s = SessionNamed("u1");
  ASSERT_NE(s, nullptr);
  {
    platform::Lock g(s->lock);
    ASSERT_EQ(setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  }
  // Numbered answers while the client reads nothing, until the socket takes only part of one.
  int queued = 0;
  auto writing = [&] {
    platform::Lock g(s->lock);
    return s->inFlight != nullptr;
  };
  while (queued < 300 && !writing()) {
    kx::fix::FixPacket p;
    kx::fix::BeginReply(p, "11250", true, "u1", "OK", "0", ctx().Now());
    kx::fix::AddField(p, "10908", std::to_string(queued));
    kx::fix::AddField(p, "10903", std::string(3000, 'f'));
    kx::fix::FinishMessage(p);
    ASSERT_TRUE(ctx().Send(s->Ref(), p));
    ++queued;
    if (queued % 20 == 0) Eventually([&] { return s->sendQueue.Queued() == 0 || writing(); }, 2000);
  }
  ASSERT_TRUE(writing()) << "the socket never filled after " << queued << " started " << s->sendsStarted.load() << " queued " << s->sendQueue.Queued() << " state " << s->state.load();
  ASSERT_TRUE(LogHas(" 没有发送完成，继续发送"));
  for (int i = 0; i < queued; ++i) {
    auto m = c->Receive(5000);
    ASSERT_TRUE(m) << "answer " << i << ": " << c->lastError;
    EXPECT_EQ(m->Get("10908"), std::to_string(i));
    EXPECT_EQ(m->Get("34"), std::to_string(i + 2));  // the login answer was 1
  }
  EXPECT_FALSE(c->closed());
}

// On the real clock: a thread that sleeps until its next known deadline must learn of new ones.
class RelayRealClockTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayLimits l;
    l.loginTimeoutMs = 1500;
    l.delayedCloseMs = 1500;
    StartRelay(l, &platform::SystemClock::Instance());
    // Let the send thread settle into its longest wait: nothing is connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

TEST_F(RelayRealClockTest, ShouldEndAClientThatNeverLogsInOnTimeOnAnIdleRelay) {
  const auto t0 = std::chrono::steady_clock::now();
  auto c = Connect();
  EXPECT_TRUE(c->WaitClosed(15000)) << "the login time-out waited for the thread's longest sleep";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  EXPECT_TRUE(LogHas(" 登录超时断开 "));
}

TEST_F(RelayRealClockTest, ShouldCloseADelayedSessionOnTimeOnAnIdleRelay) {
  auto c = LoggedIn("u1");
  ClientSession* s = SessionNamed("u1");
  ASSERT_NE(s, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = std::chrono::steady_clock::now();
  ctx().End(s->Ref(), EndMode::AfterAnswers);
  EXPECT_TRUE(c->WaitClosed(15000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  EXPECT_TRUE(LogHas(" 延时断开 u1"));
}

}  // namespace
