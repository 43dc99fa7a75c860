// The engine on the real link against simulated trade servers over loopback: balancing across
// a group, refusals, and relogin after a server kill or garbage on the wire. Real clock, with
// short relogin pauses and generous bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TradeUserImpl.h"
#include "sim/TradeServer.h"
#include "support/LoginRecord.h"

namespace kx::engine::testing {
namespace {

using Clock = std::chrono::steady_clock;

class SequenceSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int type, CTradeMsg* msg, int) override {
    char ok[8] = {};
    msg->GetField(10901, ok, sizeof ok);
    Add("msg:" + std::to_string(type) + ":" + ok);
  }
  void OnLinkState(int s) override { Add("link:" + std::to_string(s)); }
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order*) override {}
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  // Waits until what was seen satisfies done; false after the bound.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done, int seconds = 20) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (done(Seen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done(Seen());
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    seen_.push_back(std::move(s));
  }

 public:
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    seen_.clear();
  }

 private:
  std::mutex m_;
  std::vector<std::string> seen_;
};

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<std::string> LinkStates(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (s.rfind("link:", 0) == 0) out.push_back(s.substr(5));
  return out;
}

KXTD_IpAndPort Server(uint16_t port, int group) {
  KXTD_IpAndPort s{};
  std::snprintf(s.m_szName, sizeof s.m_szName, "sim%u", port);
  std::snprintf(s.m_szAddress, sizeof s.m_szAddress, "127.0.0.1");
  s.m_nPort = port;
  s.m_nGroup = group;
  s.m_nSpare = 1;
  return s;
}

KXTD_Login Record(uint16_t port) {
  KXTD_Login rec = MakeLogin();
  rec.m_server = Server(port, 0);
  return rec;
}

// A port where nothing listens (taken from a server that is gone again).
uint16_t ClosedPort() {
  kx::sim::TradeServer s;
  EXPECT_TRUE(s.Start());
  return s.port();
}

std::unique_ptr<kx::sim::TradeServer> StartServer(uint16_t port = 0) {
  kx::sim::TradeServer::Options o;
  o.port = port;
  auto s = std::make_unique<kx::sim::TradeServer>(o);
  std::string err;
  EXPECT_TRUE(s->Start(&err)) << err;
  return s;
}

class LoginConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("login_conv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    s.reloginWaitMs = 50;
    s.reloginFailPauseMs = 50;
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    spi.Clear();
    impl->SetSpi(&spi);
  }
  void TearDown() override {
    impl->StopResponseThread();
    impl->Shutdown();
    impl.reset();
  }

  std::filesystem::path dir;
  SequenceSpi spi;
  std::unique_ptr<CTradeUserImpl> impl;
};

TEST_F(LoginConversationTest, ShouldBalanceAcrossTheGroupPastAnUnreachableOrBusyServer) {
  struct Case {
    const char* first;  // what the record's server does
    int servers;        // servers listed
    int result;
  };
  const Case cases[] = {
      {"unreachable", 2, 0}, {"-10100", 2, 0}, {"-10106", 2, 0},
      {"unreachable", 0, -2},          // nothing to balance to
      {"-10106", 1, -10106},           // busy but alone: the server's own answer stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " with " + std::to_string(c.servers));
    TearDown();
    SetUp();
    std::unique_ptr<kx::sim::TradeServer> first;
    uint16_t firstPort = 0;
    if (std::string(c.first) == "unreachable") {
      firstPort = ClosedPort();
    } else {
      first = StartServer();
      first->SetLoginAnswer('N', c.first, "busy");
      firstPort = first->port();
    }
    auto other = StartServer();
    if (c.servers >= 1) impl->AddIP(Server(firstPort, 0));
    if (c.servers >= 2) impl->AddIP(Server(other->port(), 0));
    EXPECT_EQ(impl->Login(Record(firstPort)), c.result);
    EXPECT_EQ(impl->LoginState(), c.result == 0 ? 1 : 0);
    EXPECT_EQ(other->Logins(), c.servers >= 2 ? 1 : 0);
    if (c.result == 0) {
      KXTD_IpAndPort info{};
      impl->GetLinkIPInfo(&info);
      EXPECT_EQ(info.m_nPort, other->port());
    }
    // A failure reaches the host as one logon answer: the engine's own (-2) or the server's.
    if (c.result != 0) {
      EXPECT_EQ(spi.Seen(), std::vector<std::string>{"msg:11050:N"});
    }
  }
}

TEST_F(LoginConversationTest, ShouldReloginAfterAServerKillWithoutLosingWhatArrived) {
  auto server = StartServer();
  const uint16_t port = server->port();
  ASSERT_EQ(impl->Login(Record(port)), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "msg:11050:Y"); }));
  server->Push("11250", kx::sim::Soh("10901=Y|10029=0|"));
  server.reset();  // killed: every connection closes, nothing listens
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "link:-2"); }));
  server = StartServer(port);
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "link:1"); }));
  EXPECT_TRUE(spi.WaitFor([](const auto& v) { return std::count(v.begin(), v.end(), "msg:11050:Y") == 2; }));
  const auto seen = spi.Seen();
  // What the server pushed before it went reached the host before the loss was reported.
  const auto pushed = std::find(seen.begin(), seen.end(), "msg:11250:Y");
  ASSERT_NE(pushed, seen.end());
  EXPECT_LT(pushed - seen.begin(), std::find(seen.begin(), seen.end(), "link:2") - seen.begin());
  // 2, then attempts (3, failing with -2 while nothing listens), then 1.
  const auto states = LinkStates(seen);
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(states.front(), "2");
  EXPECT_EQ(states[1], "3");
  EXPECT_EQ(states.back(), "1");
  for (size_t i = 1; i + 1 < states.size(); ++i)
    EXPECT_EQ(states[i], i % 2 == 1 ? "3" : "-2") << i;
  EXPECT_EQ(impl->LoginState(), 1);
}

TEST_F(LoginConversationTest, ShouldMoveToAnotherServerWithoutTheResponseThreadSeeingADrop) {
  auto a = StartServer();
  auto b = StartServer();
  ASSERT_EQ(impl->Login(Record(a->port())), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "msg:11050:Y"); }));
  for (int i = 0; i < 5; ++i) {
    kx::sim::TradeServer& to = i % 2 == 0 ? *b : *a;
    ASSERT_EQ(impl->ChangeNpForMulti(Server(to.port(), 1)), 0) << i;
  }
  EXPECT_TRUE(spi.WaitFor([](const auto& v) { return std::count(v.begin(), v.end(), "msg:11050:Y") == 6; }));
  EXPECT_EQ(a->Logins() + b->Logins(), 6);
  EXPECT_EQ(b->Logins(), 3);
  EXPECT_TRUE(LinkStates(spi.Seen()).empty());  // the change is not a loss
  EXPECT_EQ(impl->LoginState(), 1);
}

TEST_F(LoginConversationTest, ShouldReloginAfterGarbageOnTheWire) {
  auto server = StartServer();
  ASSERT_EQ(impl->Login(Record(server->port())), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "msg:11050:Y"); }));
  // A frame whose length is not a number: the link loses the frame boundary and closes.
  server->SendRaw(std::string("8=FIX.4.2\x01" "9=zz\x01" "35=0\x01" "10=000\x01"));
  ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "link:1"); }));
  EXPECT_EQ(LinkStates(spi.Seen()), (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_EQ(server->Logins(), 2);
}

TEST_F(LoginConversationTest, ShouldStopReloggingOnRefusals) {
  struct Case {
    const char* code;
    int attempts;
  };
  const Case cases[] = {{"-8001", 1}, {"-10001", CTradeUserImpl::kMaxReloginRefusals}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TearDown();
    SetUp();
    auto server = StartServer();
    const uint16_t port = server->port();
    ASSERT_EQ(impl->Login(Record(port)), 0);
    ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
    server.reset();
    server = StartServer(port);
    server->SetLoginAnswer('N', c.code, "refused");
    ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "link:-8001"); }));
    EXPECT_EQ(impl->LoginState(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no attempt follows
    EXPECT_EQ(server->Logins(), c.attempts);
    const auto states = LinkStates(spi.Seen());
    EXPECT_EQ(states.back(), "-8001");
  }
}

// A server that accepts and never answers a login: the response thread's relogin waits in
// the link's login. Neither Release nor a server change may wait with it.
TEST_F(LoginConversationTest, ShouldNotWaitForAReloginToAServerThatNeverAnswers) {
  for (const char* what : {"release", "change"}) {
    SCOPED_TRACE(what);
    TearDown();
    SetUp();
    auto server = StartServer();
    const uint16_t port = server->port();
    ASSERT_EQ(impl->Login(Record(port)), 0);
    ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
    ASSERT_TRUE(spi.WaitFor([](const auto& v) { return Has(v, "msg:11050:Y"); }));
    server.reset();
    server = StartServer(port);
    server->SetLoginSilent(true);
    // The relogin's login reached the stalled server and waits for its answer.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (server->Logins() < 1 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(server->Logins(), 1);
    auto other = StartServer();
    const auto start = Clock::now();
    if (std::string(what) == "release") {
      EXPECT_EQ(impl->StopForRelease(), 0);
      impl->Shutdown();
    } else {
      EXPECT_EQ(impl->ChangeNpForMulti(Server(other->port(), 0)), 0);
      EXPECT_EQ(impl->LoginState(), 1);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  }
}

}  // namespace
}  // namespace kx::engine::testing
