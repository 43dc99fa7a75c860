// Combined positions on the real link against the simulated trade server, over loopback, on the
// real clock with generous bounds: the server lists the legs of its two-leg positions and the
// engine pairs them, after the start-up chain and after a fill of a combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "sim/SimAccount.h"
#include "support/LoginRecord.h"
#include "sim/TradeServer.h"

namespace kx::engine::testing {
namespace {

class ListSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int type, CTradeMsg*, int result) override {
    std::lock_guard<std::mutex> g(m_);
    if (type == 18998) results_.push_back(result);
  }
  void OnLinkState(int) override {}
  void OnNotify(int code) override {
    std::lock_guard<std::mutex> g(m_);
    notifies_.push_back(code);
  }
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order*) override {}
  // The handler's results of the combined-position answers so far.
  std::vector<int> Results() {
    std::lock_guard<std::mutex> g(m_);
    return results_;
  }
  // How often the host heard a notification code.
  int Heard(int code) {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int>(std::count(notifies_.begin(), notifies_.end(), code));
  }

 private:
  std::mutex m_;
  std::vector<int> results_;
  std::vector<int> notifies_;
};

bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

kx::sim::SimRow LegRow(const char* contract, const char* direction, const char* volume, const char* price,
                       const char* pairing, const char* role) {
  return {{"10035", contract}, {"10038", direction}, {"10036", "1"},       {"10087", volume},
          {"16073", price},    {"10064", pairing},   {"10383", "20260309"}, {"16074", "SP a2609&a2611"},
          {"16117", pairing},  {"16118", role},      {"10030", "2"}};
}

class PositionConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("position_conv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kx::sim::SimBook book;
    book.account = "12345678";
    // One spread of 2 lots, its legs listed apart, the second leg first.
    book.combinedDetails = {LegRow("a2611", "3", "2", "3900", "P1", ""), LegRow("a2609", "1", "2", "4000", "P1", "0")};
    book.contracts = {{{"10030", "1"}, {"10035", "a2609"}, {"10140", "10"}},
                      {{"10030", "1"}, {"10035", "m2609"}, {"10140", "10"}}};
    book.limits = {{{"10030", "1"}, {"10035", "a2609"}, {"10045", "4300"}, {"10046", "3700"}}};
    account = std::make_unique<kx::sim::SimAccount>(book);
    server = std::make_unique<kx::sim::TradeServer>();
    std::string err;
    ASSERT_TRUE(server->Start(&err)) << err;
    account->Attach(*server);
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(&spi);
    KXTD_Login rec = MakeLogin("12345678", "pw", server->port());
    rec.m_nBalancing = 1;
    ASSERT_EQ(impl->Login(rec), 0);
    ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  }
  void TearDown() override {
    impl->StopResponseThread();
    impl->Shutdown();
    impl.reset();
    server->Stop();
  }
  int Volume() {
    KXTD_Position p{};
    return impl->Books().Combined().Get("SP a2609&a2611", '1', '1', &p) ? +p.m_nVolume : 0;
  }

  std::filesystem::path dir;
  std::unique_ptr<kx::sim::SimAccount> account;
  std::unique_ptr<kx::sim::TradeServer> server;
  ListSpi spi;
  std::unique_ptr<CTradeUserImpl> impl;
};

TEST_F(PositionConversationTest, ShouldPairTheLegsTheServerListsAndListThemAgainAfterASpreadFill) {
  // The start-up chain asks for the combined positions after the positions.
  ASSERT_TRUE(WaitUntil([&] { return Volume() == 2; }));
  EXPECT_EQ(spi.Results(), (std::vector<int>{0, 0, 1}));
  KXTD_Position leg{};
  ASSERT_TRUE(impl->Books().Combined().FindSingle("a2609", '1', '1', "SP a2609&a2611", &leg));
  EXPECT_EQ(+leg.m_nVolume, 2);
  EXPECT_EQ(impl->Books().Combined().Waiting(), 0);
  // The funds answer that follows in the same stretch must not take the list's notice away.
  EXPECT_TRUE(WaitUntil([&] { return spi.Heard(4) >= 1; })) << "the host hears the list is complete";

  // The spread trades one more lot; a fill of kind 4 makes the engine ask again.
  kx::sim::SimBook book = account->book();
  book.combinedDetails.push_back(LegRow("a2609", "1", "1", "4010", "P2", "0"));
  book.combinedDetails.push_back(LegRow("a2611", "3", "1", "3900", "P2", ""));
  account->SetBook(book);
  const size_t asked = [&] {
    size_t n = 0;
    for (const auto& m : server->Received()) n += m.type == "18997";
    return n;
  }();
  server->Push("11950", kx::sim::Soh("10901=Y|10051=X1|10062=EX1|10064=TX1|10035=SP a2609&a2611|10038=1|10039=0|"
                                     "10036=1|10059=1|10060=100|10096=4|"));
  ASSERT_TRUE(server->WaitFor("18997", asked + 1, 20000));
  ASSERT_TRUE(WaitUntil([&] { return Volume() == 3; }));
  KXTD_Position c{};
  ASSERT_TRUE(impl->Books().Combined().Get("SP a2609&a2611", '1', '1', &c));
  EXPECT_NEAR(c.m_dOpenPrice, (100.0 * 2 + 110.0) / 3, 1e-9);
  EXPECT_TRUE(WaitUntil([&] { return spi.Heard(4) >= 2; })) << "and again after the second list";
}

TEST_F(PositionConversationTest, ShouldTakeTodaysLimitsFromTheServer) {
  ASSERT_TRUE(WaitUntil([&] { return Volume() == 2; })) << "the start-up chain, contracts included, is through";
  CTradeUserApi api;
  CTradeUserImpl::BindApi(api, impl.get());
  char a09[] = "a2609", m09[] = "m2609";
  api.UpdateContractPrice(a09, 4000, 0);
  api.UpdateContractPrice(m09, 3000, 0);
  api.GetTodayLimit();
  float rise = 0, fall = 0;
  EXPECT_TRUE(WaitUntil([&] { return api.GetRiseFallLimit(a09, rise, fall) == 1; }));
  EXPECT_FLOAT_EQ(rise, 4300);
  EXPECT_FLOAT_EQ(fall, 3700);
  // The server knows no limits for the other contract: its refusal stores none.
  EXPECT_TRUE(server->WaitFor("13400", 2, 20000));
  EXPECT_EQ(api.GetRiseFallLimit(m09, rise, fall), 0);
  CTradeUserImpl::BindApi(api, nullptr);
}

}  // namespace
}  // namespace kx::engine::testing
