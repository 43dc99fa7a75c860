// The engine on the real link against a simulated trade account over loopback: the start-up
// chain with its files on disk, the day's contract list reused by a second login, and a server
// that stalls mid-session and later sends garbage. Real clock, generous bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TradeUserImpl.h"
#include "UserFiles.h"
#include "UserFolders.h"
#include "platform/IniFile.h"
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"
#include "support/LoginRecord.h"

namespace kx::engine::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kx::sim::Soh;

class StateSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int, CTradeMsg*, int) override {}
  void OnLinkState(int s) override {
    std::lock_guard<std::mutex> g(m_);
    states_.push_back(s);
  }
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order*) override {}
  std::vector<int> States() {
    std::lock_guard<std::mutex> g(m_);
    return states_;
  }

 private:
  std::mutex m_;
  std::vector<int> states_;
};

bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

size_t Count(const kx::sim::TradeServer& s, const std::string& type) {
  const auto all = s.Received();
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const auto& m) { return m.type == type; }));
}

// The library's link with the heartbeat the test chooses, so a silent server is noticed in
// seconds instead of minutes.
class ShortHeartbeatLink final : public LinkPort {
 public:
  explicit ShortHeartbeatLink(int seconds) : inner_(MakeLibraryLink()), seconds_(seconds) {}
  int NewLink() override { return inner_->NewLink(); }
  int DelLink() override { return inner_->DelLink(); }
  int Init(const char* host, int port) override { return inner_->Init(host, port); }
  int Set(const char* sender, const char* target, int, int scramble) override {
    return inner_->Set(sender, target, seconds_, scramble);
  }
  int SetProxy(int type, const char* host, int port, int auth, const char* user, const char* pw) override {
    return inner_->SetProxy(type, host, port, auth, user, pw);
  }
  int Login(const char* body) override { return inner_->Login(body); }
  int Send(const char* body, const char* type) override { return inner_->Send(body, type); }
  int Take() override { return inner_->Take(); }
  const char* Received() const override { return inner_->Received(); }
  int State() override { return inner_->State(); }
  void SetNotify(int fd) override { inner_->SetNotify(fd); }
  bool Held() const override { return inner_->Held(); }

 private:
  std::unique_ptr<LinkPort> inner_;
  int seconds_;
};

kx::sim::SimBook Book() {
  kx::sim::SimBook b;
  b.account = "12345678";
  b.confirmed = "0";  // with 10010=2 below: the bill comes first
  b.contracts = {
      {{"10030", "1"}, {"10035", "SR405"}, {"10476", "SR405"}, {"10052", "sugar"}, {"10140", "10"},
       {"10156", "1"}, {"10413", "8"}, {"10222", "1"}},
      {{"10030", "2"}, {"10035", "rb2405"}, {"10476", "rb2405"}, {"10052", "rebar"}, {"10140", "10"},
       {"10156", "0.010"}, {"10413", "9"}, {"10222", "1"}},
  };
  b.tradingCodes = {{{"10030", "1"}, {"10040", "80001"}, {"10145", "Y"}}};
  b.statement = {"bill line one", "bill line two"};
  return b;
}

KXTD_Login Record(uint16_t port) { return MakeLogin("12345678", "pw", port); }

class DataConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("data_conv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string err;
    ASSERT_TRUE(server.Start(&err)) << err;
    account.Attach(server);
    server.SetLoginExtra(account.LoginExtra() + Soh("10010=2|10478=1|10501=1|"));
    server.AddAnswer("18015", "18016", Soh("10901=Y|10029=2|"));
    server.AddAnswer("18015", "18016", Soh("10209=<p>notice|"));
    server.AddAnswer("18015", "18016", Soh("10209=</p>|"));
    server.AddAnswer("18115", "18116", Soh("10901=Y|10029=1|10503=9|"));
    server.AddAnswer("18115", "18116", Soh("10502=risk notice|"));
    server.AddAnswer("18109", "18110", Soh("10901=Y|"));
  }
  void TearDown() override { Stop(); }

  void StartEngine(std::unique_ptr<LinkPort> link = nullptr) {
    Stop();
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    s.reloginWaitMs = 200;
    s.reloginFailPauseMs = 200;
    s.link = std::move(link);
    s.openFile = [this](const std::string& p) {
      std::lock_guard<std::mutex> g(openedLock);
      opened.push_back(p);
    };
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(&spi);
  }
  void Stop() {
    if (!impl) return;
    impl->StopResponseThread();
    impl->Shutdown();
    impl.reset();
  }

  fs::path dir;
  kx::sim::SimAccount account{Book()};  // outlives the server that calls it
  kx::sim::TradeServer server;
  StateSpi spi;
  std::mutex openedLock;
  std::vector<std::string> opened;
  std::unique_ptr<CTradeUserImpl> impl;
};

TEST_F(DataConversationTest, ShouldWriteTheStartUpFilesAndLoadTheContractsOnceADay) {
  StartEngine();
  ASSERT_EQ(impl->Login(Record(server.port())), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  // The chain ends with the funds query.
  ASSERT_TRUE(server.WaitFor("11200", 1, 30000));
  EXPECT_EQ(Count(server, "13200"), 1u);  // the bill before the contracts
  EXPECT_EQ(Count(server, "13500"), 1u);
  EXPECT_EQ(impl->Data().contracts.Count(), 2u);
  KXTD_Contract c{};
  EXPECT_TRUE(impl->Data().contracts.Find(ContractStore::HostName("SR405", platform::LocalNow().year), &c));
  ASSERT_TRUE(WaitUntil([&] { return impl->Data().codes.Count() == 1; }));
  const fs::path data = impl->DataFolder();
  EXPECT_EQ(fs::file_size(data / "Contract.dat"), kContractFileOverhead + 2 * sizeof(KXTD_Contract));
  EXPECT_EQ(ReadFile(data / "Bill" / "D12345678.txt"), "bill line one\r\nbill line two\r\n");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(data / "CFMMC.dat"); }));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(openedLock);
    return opened.size() == 1;
  }));
  EXPECT_EQ(ReadFile(data / "notice.html"), "<p>notice</p>");
  const fs::path log = fs::path(MakeUserPaths(dir.string() + "/", impl->FolderName()).log) / "notice.log";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log) == "risk notice\r\n"; }));
  EXPECT_EQ(platform::GetProfileString(dir.string() + "/config.ini", "GENERALTRADE", "12345678-9", ""), "0");

  // Reference queries by host name go out with the exchange's code and fill the stores.
  const std::string sugar = ContractStore::HostName("SR405", platform::LocalNow().year);
  server.AddAnswer("17600", "17650", Soh("10901=Y|10035=SR405|10036=1|10161=0.07|10017=0|10162=0.08|10018=0|"));
  server.AddAnswer("12500", "12550", Soh("10901=Y|10035=SR405|10038=1|10036=1|10141=7|"));
  EXPECT_EQ(impl->Req17600(sugar.c_str(), 1), 0);
  KXTD_MaxPos q{};
  std::snprintf(q.m_szContract, sizeof q.m_szContract, "%s", sugar.c_str());
  q.m_cDirection = '1';
  q.m_dPrice = 5600;
  EXPECT_EQ(impl->Req12500(q), 0);
  ASSERT_TRUE(WaitUntil([&] { return impl->Data().maxVolume.Last().m_nMaxVol == 7; }));
  ASSERT_TRUE(impl->Data().rates.HasMargin(sugar, 1));
  for (const auto& m : server.Received())
    if (m.type == "12500" || m.type == "17600") {
      EXPECT_EQ(m.Field("10035"), "SR405") << m.type;
    }
  EXPECT_EQ(impl->Req17600(sugar.c_str(), 1), 0);  // known now: not asked again
  EXPECT_EQ(Count(server, "17600"), 1u);

  // The host starts again the same day: the list comes from the file, the bill is written once
  // more (not appended), and the notice marker holds.
  StartEngine();
  ASSERT_EQ(impl->Login(Record(server.port())), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  ASSERT_TRUE(server.WaitFor("11200", 2, 30000));
  EXPECT_EQ(Count(server, "13500"), 1u);
  EXPECT_EQ(Count(server, "12700"), 2u);
  EXPECT_EQ(Count(server, "18109"), 1u);
  EXPECT_EQ(impl->CFMMCShown(), 1);
  EXPECT_EQ(impl->Data().contracts.Count(), 2u);
  EXPECT_EQ(ReadFile(data / "Bill" / "D12345678.txt"), "bill line one\r\nbill line two\r\n");
}

TEST_F(DataConversationTest, ShouldReloginAfterTheServerStallsAndAfterGarbage) {
  StartEngine(std::make_unique<ShortHeartbeatLink>(1));
  ASSERT_EQ(impl->Login(Record(server.port())), 0);
  ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  ASSERT_TRUE(server.WaitFor("11200", 1, 30000));
  // The server stops answering (heartbeats and test requests too): the link closes after its
  // silence watch, and the engine reports the loss.
  server.SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return !spi.States().empty(); }, 60));
  server.SetSilent(false);
  ASSERT_TRUE(WaitUntil([&] { return !spi.States().empty() && spi.States().back() == 1; }, 60));
  auto states = spi.States();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], 2);
  EXPECT_EQ(states[1], 3);
  for (size_t i = 1; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], i % 2 == 1 ? 3 : -2) << i;
  EXPECT_EQ(impl->LoginState(), 1);
  const size_t afterStall = states.size();
  EXPECT_EQ(server.Logins(), static_cast<int>((afterStall + 1) / 2));  // the first and each attempt

  // Garbage that loses the frame boundary: the same sequence once more.
  server.SendRaw(std::string("8=FIX.4.2\x01" "9=zz\x01" "35=0\x01" "10=000\x01"));
  ASSERT_TRUE(WaitUntil([&] { return spi.States().size() >= afterStall + 3 && spi.States().back() == 1; }, 60));
  states = spi.States();
  EXPECT_EQ(std::vector<int>(states.begin() + static_cast<long>(afterStall), states.end()),
            (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(impl->LoginState(), 1);
}

}  // namespace
}  // namespace kx::engine::testing

namespace kx::engine::testing {
namespace {

TEST_F(DataConversationTest, ShouldRunTheStartUpChainOfEachTradeType) {
  struct Case {
    const char* tradeType;
    std::vector<std::string> requests;  // what the server receives, in order
  };
  const Case cases[] = {
      // The unconfirmed bill first, then the contracts, the codes and the account queries.
      {"0",
       {"18115", "18109", "13200", "18015", "13500", "12700", "11500", "11300", "18997", "11400", "11200", "13000"}},
      // Options accounts: 18011 first; positions in their own message; the fund parameters.
      {"3",
       {"18115", "18109", "18011", "18015", "13500", "12700", "18155", "18113", "18997", "11500", "11400", "11200",
        "13000"}},
      // Type 201 reads its bill flag from 10317 (not set here): the contracts at once.
      {"201", {"18115", "18109", "13500", "18015", "12700", "11500", "11300", "18997", "11400", "11200", "13000"}},
  };
  size_t done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tradeType);
    Stop();
    fs::remove_all(dir / "Users");
    kx::sim::SimBook b = Book();
    b.tradeType = c.tradeType;
    account.SetBook(b);
    server.SetLoginExtra(account.LoginExtra() + Soh("10010=2|10478=1|10501=1|"));
    const size_t before = server.Received().size();
    StartEngine();
    ASSERT_EQ(impl->Login(Record(server.port())), 0);
    ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
    ASSERT_TRUE(server.WaitFor("13000", ++done, 30000));
    std::vector<std::string> got;
    const auto all = server.Received();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].type != "0" && all[i].type != "1" && all[i].type != "10100") got.push_back(all[i].type);
    EXPECT_EQ(got, c.requests);
    EXPECT_EQ(impl->TradeType(), std::atoi(c.tradeType));
  }
}

}  // namespace
}  // namespace kx::engine::testing
