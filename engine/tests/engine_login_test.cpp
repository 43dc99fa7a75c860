// Login, balancing over the server list and relogin after a drop, on a scripted link driven
// cycle by cycle, plus one real-clock case for a stop during a relogin.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/EngineFixture.h"

namespace kx::engine::testing {
namespace {

// Callbacks in the order they came, as "msg:<type>:<10901>" and "link:<state>".
class SequenceSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int type, CTradeMsg* msg, int) override {
    char ok[8] = {};
    msg->GetField(10901, ok, sizeof ok);
    char code[32] = {};
    msg->GetField(10902, code, sizeof code);
    Add("msg:" + std::to_string(type) + ":" + ok + (code[0] ? std::string(":") + code : ""));
  }
  void OnLinkState(int s) override { Add("link:" + std::to_string(s)); }
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order*) override {}
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> g(m_);
    return seen_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    seen_.clear();
  }

 private:
  void Add(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    seen_.push_back(std::move(s));
  }
  std::mutex m_;
  std::vector<std::string> seen_;
};

KXTD_IpAndPort Server(const char* address, int port, int group) {
  KXTD_IpAndPort s{};
  std::snprintf(s.m_szName, sizeof s.m_szName, "%s", address);
  std::snprintf(s.m_szAddress, sizeof s.m_szAddress, "%s", address);
  s.m_nPort = port;
  s.m_nGroup = group;
  s.m_nSpare = 1;
  return s;
}

std::string Answer(const char* ok, const char* code = "0") {
  return Soh(std::string("35=11050|10901=") + ok + "|10902=" + code + "|10903=why|11002=0|10001=12345678|");
}

class EngineLoginTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Rebuild(0);
  }
  // A fresh engine whose pauses are recorded instead of waited for.
  void Rebuild(uint32_t failPauseMs) {
    impl.reset();
    auto l = std::make_unique<FakeLink>();
    link = l.get();
    CTradeUserImpl::Settings s;
    s.clock = &clock;
    s.programDir = dir.string() + "/";
    s.link = std::move(l);
    s.reloginWaitMs = 1000;
    s.reloginFailPauseMs = failPauseMs;
    s.pause = [this](uint32_t ms) {
      std::lock_guard<std::mutex> g(pauseLock);
      pauses.push_back(ms);
      return false;
    };
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(&seq);
  }
  // Logs in on the record's server "127.0.0.1:1", then drops the link.
  void LogInAndDrop() {
    link->script = [](const std::string&) { return 0; };
    ASSERT_EQ(impl->Login(MakeLogin()), 0);
    link->state = 0;
    seq.Clear();
  }
  std::vector<uint32_t> Pauses() {
    std::lock_guard<std::mutex> g(pauseLock);
    return pauses;
  }

  SequenceSpi seq;
  std::mutex pauseLock;
  std::vector<uint32_t> pauses;
};

TEST_F(EngineLoginTest, ShouldMapEveryFirstLoginResult) {
  struct Case {
    int link;
    int result;
    int state;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {0, 0, 1, {}},
      {-2, -2, 0, {"msg:11050:N:-2"}},
      {-1, -2, 0, {"msg:11050:N:-2"}},     // no host given to the link
      {-7002, -2, 0, {"msg:11050:N:-2"}},  // no answer in time
      {-7001, -7001, 0, {"msg:11050:N:-7001"}},
      {-10100, -10100, 0, {"msg:11050:N:-10100"}},  // busy, but no other server to try
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    Rebuild(0);
    seq.Clear();
    link->script = [&](const std::string&) {
      if (c.link != 0 && c.link != -2 && c.link != -1 && c.link != -7002)
        link->Queue(Answer("N", std::to_string(c.link).c_str()));
      return c.link;
    };
    EXPECT_EQ(impl->Login(MakeLogin()), c.result);
    EXPECT_EQ(impl->LoginState(), c.state);
    EXPECT_EQ(seq.Seen(), c.seen);
  }
}

TEST_F(EngineLoginTest, ShouldRefuseLoginWhileLoggedInOrRelogging) {
  link->script = [](const std::string&) { return 0; };
  ASSERT_EQ(impl->Login(MakeLogin()), 0);
  EXPECT_EQ(impl->Login(MakeLogin()), CTradeUserImpl::kLoginBusy);
  EXPECT_EQ(link->logins.load(), 1);

  link->state = 0;
  link->script = [](const std::string&) { return -2; };
  impl->RunCycle();
  ASSERT_EQ(impl->LoginState(), 2);
  const int before = link->logins.load();
  EXPECT_EQ(impl->Login(MakeLogin()), CTradeUserImpl::kLoginBusy);
  EXPECT_EQ(link->logins.load(), before);
}

TEST_F(EngineLoginTest, ShouldBalanceOverTheServerGroupAndSetTheLoginState) {
  impl->AddIP(Server("127.0.0.1", 1, 0));
  impl->AddIP(Server("10.0.0.2", 2, 7));  // another group: tried last
  impl->AddIP(Server("10.0.0.1", 1, 0));
  link->script = [](const std::string& server) { return server == "10.0.0.1:1" ? 0 : -2; };
  ASSERT_EQ(impl->Login(MakeLogin()), 0);
  EXPECT_EQ(link->LoginServers(), (std::vector<std::string>{"127.0.0.1:1", "10.0.0.1:1"}));
  EXPECT_EQ(impl->LoginState(), 1);  // so a drop is followed by a relogin
  KXTD_IpAndPort info{};
  impl->GetLinkIPInfo(&info);
  EXPECT_STREQ(info.m_szAddress, "10.0.0.1");
  EXPECT_TRUE(seq.Seen().empty());

  // The relogin starts again from the record's server.
  link->state = 0;
  impl->RunCycle();
  EXPECT_EQ(link->LoginServers()[2], "127.0.0.1:1");
}

// The response thread still runs after a relogin gave up; a cycle it runs while the host logs
// in again must not take the busy refusal the login balances on.
TEST_F(EngineLoginTest, ShouldLeaveTheLinkToALoginWhileTheResponseThreadRuns) {
  impl->AddIP(Server("127.0.0.1", 1, 0));
  impl->AddIP(Server("10.0.0.1", 1, 0));
  link->script = [this](const std::string& server) {
    if (server != "127.0.0.1:1") return 0;
    link->Queue(Soh("35=11050|10901=N|10902=-10100|10903=busy|"));
    std::thread responseThread([this] { impl->RunCycle(); });
    responseThread.join();
    return -10100;
  };
  ASSERT_EQ(impl->Login(MakeLogin()), 0) << "balanced past the busy server";
  EXPECT_EQ(link->LoginServers(), (std::vector<std::string>{"127.0.0.1:1", "10.0.0.1:1"}));
}

TEST_F(EngineLoginTest, ShouldTryTheNextServerOnABusyRefusalAndStopAfterThreePasses) {
  for (int port = 1; port <= 5; ++port) impl->AddIP(Server("127.0.0.1", port, 0));
  link->script = [this](const std::string& server) {
    if (server == "127.0.0.1:1") {
      link->Queue(Answer("N", "-10106"));
      return -10106;
    }
    return -2;
  };
  EXPECT_EQ(impl->Login(MakeLogin()), -2);
  EXPECT_EQ(link->LoginServers().size(), 4u);  // the first attempt and three passes
  // The busy refusal is not the host's answer: only the engine's own failure reaches it.
  EXPECT_EQ(seq.Seen(), (std::vector<std::string>{"msg:11050:N:-2"}));
  EXPECT_EQ(impl->LoginState(), 0);
}

TEST_F(EngineLoginTest, ShouldKeepToTheRecordsServerInFixedMode) {
  impl->AddIP(Server("127.0.0.1", 1, 0));
  impl->AddIP(Server("10.0.0.1", 1, 0));
  link->script = [](const std::string&) { return -2; };
  KXTD_Login rec = MakeLogin();
  rec.m_nBalancing = 1;
  EXPECT_EQ(impl->Login(rec), -2);
  EXPECT_EQ(link->LoginServers(), std::vector<std::string>{"127.0.0.1:1"});
}

TEST_F(EngineLoginTest, ShouldDeliverWhatArrivedBeforeTheDropThenRelogin) {
  LogInAndDrop();
  link->Queue(Soh("35=11250|10901=Y|10029=0|"));
  link->Queue(Soh("35=11750|10901=Y|10067=9|"));
  link->script = [this](const std::string&) {
    link->Queue(Soh("35=13050|10901=Y|"));  // came with the logon answer: delivered too
    link->Queue(Answer("Y"));
    return 0;
  };
  impl->RunCycle();
  EXPECT_EQ(seq.Seen(), (std::vector<std::string>{"msg:11250:Y", "msg:11750:Y", "link:2", "link:3", "msg:13050:Y",
                                                  "link:1", "msg:11050:Y:0"}));
  EXPECT_EQ(impl->LoginState(), 1);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{1000});
}

TEST_F(EngineLoginTest, ShouldRetryNetworkFailuresAtTheFailurePause) {
  Rebuild(500);
  LogInAndDrop();
  link->script = [](const std::string&) { return -7002; };
  for (int i = 0; i < 8; ++i) impl->RunCycle();
  EXPECT_EQ(impl->LoginState(), 2);
  EXPECT_EQ(link->logins.load(), 1 + 8);
  const std::vector<uint32_t> p = Pauses();
  ASSERT_EQ(p.size(), 16u);
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], i % 2 == 0 ? 1000u : 500u) << i;
}

TEST_F(EngineLoginTest, ShouldBackOffOnRefusalsAndGiveUp) {
  Rebuild(500);
  LogInAndDrop();
  link->script = [this](const std::string&) {
    link->Queue(Answer("N", "-10001"));
    return -10001;
  };
  for (int i = 0; i < 10; ++i) impl->RunCycle();
  EXPECT_EQ(link->logins.load(), 1 + CTradeUserImpl::kMaxReloginRefusals);
  EXPECT_EQ(impl->LoginState(), 0);
  std::vector<std::string> expect{"link:2"};
  for (int i = 0; i < CTradeUserImpl::kMaxReloginRefusals; ++i) {
    expect.push_back("link:3");
    expect.push_back("link:-2");
  }
  expect.push_back("link:-8001");
  EXPECT_EQ(seq.Seen(), expect);
  EXPECT_EQ(Pauses(), (std::vector<uint32_t>{1000, 500, 1000, 1000, 1000, 2000, 1000, 4000, 1000}));
  // Given up: the host logs in again, and then a drop is followed by a relogin again.
  link->script = [](const std::string&) { return 0; };
  EXPECT_EQ(impl->Login(MakeLogin()), 0);
}

TEST_F(EngineLoginTest, ShouldStopReloggingForGoodOnMinus8001) {
  LogInAndDrop();
  link->script = [](const std::string&) { return -8001; };
  for (int i = 0; i < 3; ++i) impl->RunCycle();
  EXPECT_EQ(seq.Seen(), (std::vector<std::string>{"link:2", "link:3", "link:-8001"}));
  EXPECT_EQ(link->logins.load(), 2);
  EXPECT_EQ(impl->LoginState(), 0);
}

TEST_F(EngineLoginTest, ShouldTryAlternativeServersOnRelogin) {
  impl->AddIP(Server("127.0.0.1", 1, 0));
  impl->AddIP(Server("10.0.0.1", 1, 0));
  LogInAndDrop();
  link->script = [this](const std::string& server) {
    if (server != "10.0.0.1:1") return -2;
    link->Queue(Answer("Y"));
    return 0;
  };
  impl->RunCycle();
  EXPECT_EQ(impl->LoginState(), 1);
  EXPECT_EQ(link->LoginServers().back(), "10.0.0.1:1");
  EXPECT_EQ(seq.Seen(), (std::vector<std::string>{"link:2", "link:3", "link:1", "msg:11050:Y:0"}));
}

TEST_F(EngineLoginTest, ShouldMoveTheAccountToAnotherServerOnAFreshLink) {
  impl->AddIP(Server("127.0.0.1", 1, 0));
  link->script = [](const std::string&) { return 0; };
  ASSERT_EQ(impl->Login(MakeLogin()), 0);
  link->Queue(Soh("35=11250|10901=Y|"));  // still on the old link
  const size_t before = link->Calls().size();
  ASSERT_EQ(impl->ChangeNpForMulti(Server("10.0.0.9", 9, 3)), 0);
  const std::vector<std::string> calls = link->Calls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
            (std::vector<std::string>{"del", "new", "set", "login 10.0.0.9:9"}));
  EXPECT_EQ(impl->LoginState(), 1);
  KXTD_IpAndPort info{};
  impl->GetLinkIPInfo(&info);
  EXPECT_STREQ(info.m_szAddress, "10.0.0.9");  // not listed before: appended as the one in use
  impl->RunCycle();
  EXPECT_EQ(seq.Seen(), std::vector<std::string>{"msg:11250:Y"});
  // A later drop relogs to the server the account moved to.
  link->state = 0;
  impl->RunCycle();
  EXPECT_EQ(link->LoginServers().back(), "10.0.0.9:9");

  link->script = [](const std::string&) { return -2; };
  EXPECT_EQ(impl->ChangeNpForMulti(Server("10.0.0.8", 8, 3)), -2);
  EXPECT_EQ(impl->LoginState(), 0);
}

TEST_F(EngineLoginTest, ShouldMakeANewLinkToReloginAfterTheHostDeletedIt) {
  LogInAndDrop();
  link->state = 3;
  impl->SetInChangeNP(1);
  impl->SetInChangeNP(0);  // deletes the link
  ASSERT_FALSE(link->held.load());
  link->script = [this](const std::string&) {
    link->Queue(Answer("Y"));
    return 0;
  };
  impl->RunCycle();
  EXPECT_EQ(impl->LoginState(), 1);
  EXPECT_EQ(seq.Seen(), (std::vector<std::string>{"link:2", "link:3", "link:1", "msg:11050:Y:0"}));
}

TEST_F(EngineLoginTest, ShouldLogInAgainWithTheChangedPasswordOnlyAfterTheServerAgreed) {
  link->script = [](const std::string&) { return 0; };
  ASSERT_EQ(impl->Login(MakeLogin()), 0);
  ASSERT_EQ(impl->Req12400(0, "pw", "fresh"), 0);
  link->Queue(Soh("35=12450|10901=N|"));
  impl->RunCycle();
  ASSERT_EQ(impl->Req18177(), 0);
  EXPECT_NE(link->Sent().back().second.find("10002=pw\x01"), std::string::npos);  // refused: unchanged

  ASSERT_EQ(impl->Req12400(0, "pw", "fresh"), 0);
  link->Queue(Soh("35=12450|10901=Y|"));
  impl->RunCycle();
  ASSERT_EQ(impl->Req18177(), 0);
  EXPECT_NE(link->Sent().back().second.find("10002=fresh\x01"), std::string::npos);
  // Both the relogin and a server change log in with the new password.
  link->state = 0;
  impl->RunCycle();
  EXPECT_NE(link->LastLoginBody().find("10002=fresh\x01"), std::string::npos);
  ASSERT_EQ(impl->ChangeNpForMulti(Server("10.0.0.9", 9, 0)), 0);
  EXPECT_NE(link->LastLoginBody().find("10002=fresh\x01"), std::string::npos);
  EXPECT_EQ(link->LastLoginBody().find("10002=pw\x01"), std::string::npos);
}

TEST_F(EngineLoginTest, ShouldSendTheStartUpRequestsOfEachLogonAnswer) {
  struct Case {
    int index;
    const char* answer;  // fields after 35=11050
    std::vector<std::string> first, second;  // types sent after the first and a later answer
  };
  const Case cases[] = {
      // No contract file yet: the list is asked for on every answer.
      {0, "10901=Y|11002=0|", {"13500", "18015"}, {"13500"}},
      {0, "10901=Y|11002=0|10501=1|", {"18115", "13500", "18015"}, {"18115", "13500"}},
      {1, "10901=Y|11002=3|", {"18011", "18015"}, {"18011"}},
      {1, "10901=Y|11002=0|", {"12700"}, {"12700"}},  // stock accounts read the file only
      {2, "10901=Y|11002=0|", {"13500", "18023"}, {"13500", "18023"}},
      // The contracts wait for the password-change answer.
      {2, "10901=Y|11002=2|10472=0|", {"18023"}, {"18023"}},
      {0, "10901=N|10902=-1|", {}, {}},  // a refusal starts nothing
      {0, "10901=Y|11002=4|", {}, {}},   // nor does an account type the engine does not serve
      // An unconfirmed bill comes first.
      {0, "10901=Y|11002=0|10010=2|10011=0|", {"13200", "18015"}, {"13200"}},
      {0, "10901=Y|11002=0|10010=2|10011=1|", {"13500", "18015"}, {"13500"}},
      {0, "10901=Y|11002=201|10317=1|10319=20260305|10320=20260306|", {"13200", "18015"}, {"13200"}},
      {0, "10901=Y|11002=201|10317=1|10319=20260306|10320=20260306|", {"13500", "18015"}, {"13500"}},
      {0, "10901=Y|11002=201|10317=0|10319=20260305|10320=20260306|", {"13500", "18015"}, {"13500"}},
      // The monitoring-centre notice is asked for while its marker does not hold today.
      {0, "10901=Y|11002=0|10478=1|", {"18109", "13500", "18015"}, {"18109", "13500"}},
      {0, "10901=Y|11002=0|10478=0|", {"13500", "18015"}, {"13500"}},
      {0, "10901=Y|11002=3|", {"18109", "18011", "18015"}, {"18109", "18011"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.answer);
    Rebuild(0);
    link->script = [](const std::string&) { return 0; };
    KXTD_Login rec = MakeLogin();
    rec.m_nMarketKind = c.index;
    ASSERT_EQ(impl->Login(rec), 0);
    auto typesAfter = [&] {
      const size_t before = link->Sent().size();
      link->Queue(Soh(std::string("35=11050|") + c.answer));
      impl->RunCycle();
      std::vector<std::string> types;
      const auto sent = link->Sent();
      for (size_t i = before; i < sent.size(); ++i) types.push_back(sent[i].first);
      return types;
    };
    EXPECT_EQ(typesAfter(), c.first);
    EXPECT_EQ(typesAfter(), c.second);
  }
}

// Real clock: the relogin's wait is long, and a stop still ends the thread at once.
TEST(EngineLoginConcurrentTest, ShouldStopDuringARelogin) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "engine_login_stop";
  std::filesystem::create_directories(dir);
  auto l = std::make_unique<FakeLink>();
  FakeLink* link = l.get();
  CTradeUserImpl::Settings s;
  s.programDir = dir.string() + "/";
  s.link = std::move(l);
  s.reloginWaitMs = 60000;
  s.reloginFailPauseMs = 60000;
  CTradeUserImpl impl(std::move(s));
  ASSERT_TRUE(impl.Start());
  SequenceSpi spi;
  impl.SetSpi(&spi);
  ASSERT_EQ(impl.Login(MakeLogin()), 0);
  ASSERT_EQ(impl.StartResponseThread(nullptr), 0);
  link->state = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spi.Seen().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(spi.Seen(), (std::vector<std::string>{"link:2", "link:3"}));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(impl.StopResponseThread(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(link->logins.load(), 1);  // stopped inside the wait, before reconnecting
}

}  // namespace
}  // namespace kx::engine::testing
