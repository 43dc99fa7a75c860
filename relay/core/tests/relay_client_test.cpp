// The relay's client side over real loopback sockets.
#include <string>
#include <vector>

#include "RelayFixture.h"
#include "protocol/WireMessage.h"

using namespace kx::relay;
using kx::relay::testing::RelayFixture;

using RelayClientTest = RelayFixture;

// The login answer takes sequence number 1, so the heartbeat answering test request "abc" must
// carry 34=2 and be addressed to the client in 56.
TEST_F(RelayClientTest, ShouldAnswerLoginAndTestRequestWithSequenceNumbersFromOne) {
  auto c = LoggedIn("u1");
  c->Send("1", {{"112", "abc"}}, "u1");
  auto hb = c->WaitFor("0", 5000);
  ASSERT_TRUE(hb);
  EXPECT_EQ(hb->Get("112"), "abc");
  EXPECT_EQ(hb->Get("34"), "2");  // the login answer was 1
  EXPECT_EQ(hb->Get("56"), "u1");
}

// The login goes out one byte per write, 200 µs apart, so the relay reads it in many pieces. Then
// one write carries all of tr1 and the first 9 bytes of tr2, and the rest follows 20 ms later.
TEST_F(RelayClientTest, ShouldHandleMessagesSplitAtEveryByteAndSeveralInOneWrite) {
  auto c = Connect();
  std::string login = kx::fix::EncodeWire("A", "u1", "0003", {{"10001", "u1"}, {"10002", "pw"}}, 1);
  std::string tr1 = kx::fix::EncodeWire("1", "u1", "0003", {{"112", "t1"}}, 2);
  std::string tr2 = kx::fix::EncodeWire("1", "u1", "0003", {{"112", "t2"}}, 3);
  for (char ch : login) {
    ASSERT_TRUE(c->SendRaw(std::string(1, ch)));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(c->WaitFor("A", 5000));
  // The end of one message and a whole second one in one write, then a third split in two.
  ASSERT_TRUE(c->SendRaw(tr1 + tr2.substr(0, 9)));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(c->SendRaw(tr2.substr(9)));
  // Both test requests must be answered, in order, showing that the split and the joined frames
  // were each cut at the right place.
  auto a = c->WaitFor("0", 5000);
  auto b = c->WaitFor("0", 5000);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Get("112"), "t1");
  EXPECT_EQ(b->Get("112"), "t2");
}

TEST_F(RelayClientTest, ShouldDropTheConnectionOnProtocolErrorsOnly) {
  std::string goodLogin = kx::fix::EncodeWire("A", "u1", "0003", {{"10001", "u1"}}, 1);
  std::string badSum = goodLogin;
  // Flips the next-to-last byte between '1' and '2', so the frame no longer matches its checksum.
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '1' ? '2' : '1';
  std::string request = kx::fix::EncodeWire("11200", "u1", "0003", {{"10908", "1"}}, 1);
  struct Case {
    const char* name;
    std::vector<std::string> sends;
    const char* logLine;
  } cases[] = {
      {"bad checksum", {badSum}, "校验码错误"},
      {"request before login", {request}, " 客户端没有登录成功"},
      {"second login", {goodLogin, kx::fix::EncodeWire("A", "u1", "0003", {{"10001", "u1"}}, 2)}, " Client已登录"},
      {"garbage", {"GET / HTTP/1.1\r\n\r\n"}, " [检验失败] [0]"},
      {"over-long", {"8=FIX.5.0\x01" "9=4000\x01" "35=0\x01" + std::string(4200, 'x')},
       " [检验失败] [3]8=FIX.5.0|9=4000|35=0|xxx"},
  };
  // Each case opens its own connection, must be closed by the relay, and must write its log line
  // after the offset taken before it.
  for (auto& k : cases) {
    // Only lines written for this case count: an earlier case's line must not satisfy it.
    const size_t before = LogText().size();
    auto c = Connect();
    for (auto& s : k.sends) ASSERT_TRUE(c->SendRaw(s)) << k.name;
    EXPECT_TRUE(c->WaitClosed(5000)) << k.name;
    EXPECT_TRUE(LogHas(k.logLine, 3000, before)) << k.name << "\n" << LogText().substr(before);
  }
  // A heartbeat before login is fine; the connection stays.
  auto c = Connect();
  // A heartbeat before login is accepted: the connection is still open after 200 ms.
  ASSERT_TRUE(c->Send("0", {}, "u1"));
  EXPECT_FALSE(c->WaitClosed(200));
}

// The same broken-checksum frame, with a password: the logged frame shows 10002=***, and the plain
// value appears nowhere in the log.
TEST_F(RelayClientTest, ShouldNeverLogTheClientPassword) {
  auto c = Connect();
  std::string w = kx::fix::EncodeWire("A", "u1", "0003", {{"10001", "u1"}, {"10002", "topsecret"}}, 1);
  w[w.size() - 2] = w[w.size() - 2] == '1' ? '2' : '1';
  ASSERT_TRUE(c->SendRaw(w));
  ASSERT_TRUE(c->WaitClosed(5000));
  ASSERT_TRUE(LogHas("10002=***"));
  EXPECT_EQ(LogText().find("topsecret"), std::string::npos);
}

// Ten logged-in clients use up every free session, so an eleventh connection is closed and the
// status shows ten used. A closed client's slot waits in deletingSessions: none is free after 2999
// ms, and one is free after 3001 ms.
TEST_F(RelayClientTest, ShouldRefuseTheEleventhConnectionAndReuseASlotThreeSecondsAfterClose) {
  std::vector<std::unique_ptr<kx::sim::TradingClient>> clients;
  for (int i = 0; i < 10; ++i) clients.push_back(LoggedIn("u" + std::to_string(i)));
  EXPECT_EQ(ctx().freeSessions.Queued(), 0);
  auto extra = Connect();
  EXPECT_TRUE(extra->WaitClosed(3000));
  EXPECT_NE(relay_->StatusText().find(platform::Utf8ToGbk("   已用：10")), std::string::npos);
  clients[3]->Close();
  ASSERT_TRUE(Eventually([&] { return ctx().deletingSessions.Queued() == 1; })) << ctx().deletingSessions.Queued() << " active " << ctx().activeSessions.Count() << " free " << ctx().freeSessions.Queued();
  Advance(2999);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ctx().freeSessions.Queued(), 0);
  Advance(2);
  ASSERT_TRUE(Eventually([&] { return ctx().freeSessions.Queued() == 1; }));
  auto again = LoggedIn("again");
  EXPECT_FALSE(again->closed());
  clients.clear();
  again.reset();
  ASSERT_TRUE(Eventually([&] { return ctx().activeSessions.Count() == 0; }));
  // A session leaves the active list before its disconnect time is stamped and it joins the
  // deleting queue; the clock may only move once all ten are stamped and queued.
  ASSERT_TRUE(Eventually([&] { return ctx().deletingSessions.Queued() == 10; }));
  // Past the 3000 ms grace period, all ten queued sessions must go back to the free queue.
  Advance(3001);
  ASSERT_TRUE(Eventually([&] { return ctx().freeSessions.Queued() == 10; })) << "deleting " << ctx().deletingSessions.Queued() << " active " << ctx().activeSessions.Count()
      << " free " << ctx().freeSessions.Queued();
  // Every message was given back.
  auto f = ctx().messageStore.Stats();
  // All messages were released, so only the current page of the message store is still in use.
  EXPECT_EQ(f.pagesInUse, 1);
  EXPECT_EQ(f.freePages + f.pagesInUse, f.pagesCreated);
}

// A logout closes the connection and writes both the logout line and the line for a logged-in
// client leaving.
TEST_F(RelayClientTest, ShouldDisconnectOnLogout) {
  auto c = LoggedIn("u1");
  ASSERT_TRUE(c->Send("5", {}, "u1"));
  EXPECT_TRUE(c->WaitClosed(3000));
  EXPECT_TRUE(LogHas(" 客户端退出登录u1"));
  EXPECT_TRUE(LogHas(" 登录客户端断开"));
}

// An unknown type 99900 is logged with its type, and the connection stays open for at least 100
// ms.
TEST_F(RelayClientTest, ShouldLogUnhandledRequestsAndKeepTheConnection) {
  auto c = LoggedIn("u1");
  ASSERT_TRUE(c->Send("99900", {{"1", "x"}}, "u1"));
  EXPECT_TRUE(LogHas(" [没有处理的客户端请求] [99900]"));
  EXPECT_FALSE(c->WaitClosed(100));
}
