// Orders on the real link against the simulated trade server and its order book, over
// loopback, on the real clock with generous bounds: a connection that drops in the middle of
// an order loses nothing and doubles nothing, checked against the server's ledger of every
// order request.
#include <gtest/gtest.h>

#include <atomic>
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

using Clock = std::chrono::steady_clock;

class UpdateSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int, CTradeMsg*, int) override {}
  void OnLinkState(int s) override {
    std::lock_guard<std::mutex> g(m_);
    links_.push_back(s);
  }
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order* o) override {
    std::lock_guard<std::mutex> g(m_);
    updates_.emplace_back(o->m_szLocalNo, +o->m_nStatus);
  }
  // The statuses the host saw for a local number.
  std::vector<int> StatusesOf(const std::string& local) {
    std::lock_guard<std::mutex> g(m_);
    std::vector<int> v;
    for (const auto& [l, s] : updates_)
      if (l == local) v.push_back(s);
    return v;
  }
  std::vector<int> Links() {
    std::lock_guard<std::mutex> g(m_);
    return links_;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, int>> updates_;
  std::vector<int> links_;
};

bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class OrderConversationTest : public ::testing::Test {
 protected:
  enum class Next { kAnswer, kLoseAnswer, kLoseRequest };

  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("order_conv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kx::sim::SimBook book;
    book.account = "12345678";
    account = std::make_unique<kx::sim::SimAccount>(book);
    server = std::make_unique<kx::sim::TradeServer>();
    std::string err;
    ASSERT_TRUE(server->Start(&err)) << err;
    account->Attach(*server);
    // The next order may have its answer lost (taken, then the connection drops) or its
    // request lost (the connection drops before the server reads it).
    server->SetHandler([this](const kx::sim::SimMessage& m) {
      if (m.type == "11700") {
        const Next next = next_.exchange(Next::kAnswer);
        if (next == Next::kLoseRequest) {
          server->DropAll();
          return kx::sim::SimReplies{};
        }
        auto replies = account->Reply(m);
        if (next == Next::kLoseAnswer) {
          server->DropAll();
          return kx::sim::SimReplies{};
        }
        return replies;
      }
      return account->Reply(m);
    });
    Prepare();
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    s.clock = clock_;
    s.reloginWaitMs = 50;
    s.reloginFailPauseMs = 50;
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(&spi);
    KXTD_Login rec = MakeLogin("12345678", "pw", server->port());
    rec.m_nBalancing = 1;
    ASSERT_EQ(impl->Login(rec), 0);
    ASSERT_EQ(impl->StartResponseThread(nullptr), 0);
  }
  // What the server holds before the engine logs in (and the engine's clock, when not the
  // system's).
  virtual void Prepare() {}
  const platform::Clock* clock_ = nullptr;
  void TearDown() override {
    impl->StopResponseThread();
    impl->Shutdown();
    impl.reset();
    server->Stop();
  }

  // Places an order and returns its local number (the next one the engine gives, when no other
  // order is still waiting for the sender).
  std::string Place(Next next, int volume = 2) {
    next_.store(next);
    const std::string local = std::to_string(impl->Books().NextLocalNumber());
    KXTD_Order o = BlankOrder();
    std::strcpy(o.m_szContract, "cu2606");
    std::strcpy(o.m_szOffset, "0");
    std::strcpy(o.m_szHedge, "1");
    o.m_nVolume = volume;
    o.m_dPrice = 71230;
    o.m_nChaseNo = 42;  // known only to this engine
    impl->Books().TradeOrder(o);
    return local;
  }
  int StoredStatus(const std::string& local) {
    const auto o = impl->Books().Orders().Find(OrderStore::kByLocal, local);
    return o ? +o->m_nStatus : -1;
  }
  int LedgerCount(const std::string& local) {
    int n = 0;
    for (const auto& e : account->orders().Ledger()) n += e.ref == local;
    return n;
  }

  std::filesystem::path dir;
  std::unique_ptr<kx::sim::SimAccount> account;
  std::unique_ptr<kx::sim::TradeServer> server;
  std::atomic<Next> next_{Next::kAnswer};
  UpdateSpi spi;
  std::unique_ptr<CTradeUserImpl> impl;
};

TEST_F(OrderConversationTest, ShouldLoseNothingAndDoubleNothingWhenTheLinkDropsMidOrder) {
  const std::string a = Place(Next::kAnswer);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(a) == 3; })) << "an ordinary order reaches the exchange";

  // The server takes the order, the answer is lost with the connection.
  const std::string b = Place(Next::kLoseAnswer);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(b) == 3; })) << "merged from the order list after the relogin";

  // The connection drops before the server reads the order.
  const std::string c = Place(Next::kLoseRequest);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(c) == 7; })) << "refused once the list shows the server never got it";

  // Give a resend every chance to show up before reading the ledger.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(LedgerCount(a), 1);
  EXPECT_EQ(LedgerCount(b), 1) << "taken once, never sent again";
  EXPECT_EQ(LedgerCount(c), 0) << "never sent again";
  EXPECT_EQ(impl->Books().Orders().Count(), 3) << "one order each, nothing doubled";
  kx::sim::SimOrder server{};
  ASSERT_TRUE(account->orders().FindByRef(b, &server));
  const auto merged = impl->Books().Orders().Find(OrderStore::kByLocal, b);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(std::string(merged->m_szOrderNo), server.orderNo);
  EXPECT_EQ(+merged->m_nChaseNo, 42) << "the local fields survive the merge";
  EXPECT_EQ(spi.StatusesOf(c), (std::vector<int>{13, 7}));
  const std::vector<int> statusesB = spi.StatusesOf(b);
  ASSERT_FALSE(statusesB.empty());
  EXPECT_EQ(statusesB.front(), 13);
  EXPECT_EQ(statusesB.back(), 3);
  EXPECT_EQ(std::count(statusesB.begin(), statusesB.end(), 7), 0);
  const std::vector<int> links = spi.Links();
  EXPECT_GE(std::count(links.begin(), links.end(), 1), 2) << "two relogins";
}

TEST_F(OrderConversationTest, ShouldTakeEachFillTheServerPushesOnce) {
  const std::string a = Place(Next::kAnswer, 2);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(a) == 3; }));
  kx::sim::SimOrder placed{};
  ASSERT_TRUE(account->orders().FindByRef(a, &placed));
  // Two partial fills at the exchange, each pushed as it happens.
  ASSERT_TRUE(account->orders().Fill(placed.orderNo, 1));
  ASSERT_TRUE(account->orders().Fill(placed.orderNo, 1));
  auto traded = [&] {
    const auto o = impl->Books().Orders().Find(OrderStore::kByLocal, a);
    return o ? +o->m_nTraded : -1;
  };
  ASSERT_TRUE(WaitUntil([&] { return traded() == 2; })) << traded();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(traded(), 2);
  EXPECT_EQ(impl->Books().Fills().Count(), 2) << "one record per fill, none twice";
}

TEST_F(OrderConversationTest, ShouldSendTwoQuickOrdersInTheOrderTheyWerePlaced) {
  const std::string first = Place(Next::kAnswer, 1);
  Place(Next::kAnswer, 2);
  const std::string second = std::to_string(std::stoll(first) + 1);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(first) == 3 && StoredStatus(second) == 3; }));
  const auto ledger = account->orders().Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].ref, first);
  EXPECT_EQ(ledger[0].volume, 1) << "the first order placed arrived first";
  EXPECT_EQ(ledger[1].ref, second);
  EXPECT_EQ(ledger[1].volume, 2);
}

// The server holds orders an earlier session of the same day placed, numbered higher than this
// engine would start.
class EarlierSessionTest : public OrderConversationTest {
 protected:
  void Prepare() override {
    account->orders().SetStaticRows(
        {{{"10067", "9500"}, {"10051", "000900"}, {"10062", "E900"}, {"10035", "cu2606"}, {"10030", "1"},
          {"10038", "1"}, {"10039", "0"}, {"10036", "1"}, {"10057", "1"}, {"10058", "71230"}, {"10053", "3"},
          {"10061", "1"}, {"10063", "0"}, {"10208", "09:00:00"}, {"10331", "c900"}}},
        {});
  }
};

TEST_F(EarlierSessionTest, ShouldNumberAnOrderGivenRightAfterLoginAboveTheEarlierSession) {
  // Given at once, while the start-up chain has not yet asked for the order list.
  KXTD_Order o = BlankOrder();
  std::strcpy(o.m_szContract, "cu2606");
  std::strcpy(o.m_szOffset, "0");
  std::strcpy(o.m_szHedge, "1");
  o.m_nVolume = 3;
  o.m_dPrice = 71230;
  impl->Books().TradeOrder(o);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus("9501") == 3; })) << "numbered above the earlier session's 9500";
  const auto ledger = account->orders().Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].ref, "9501");
  EXPECT_EQ(ledger[0].volume, 3);
  const auto earlier = impl->Books().Orders().Find(OrderStore::kByLocal, "9500");
  ASSERT_TRUE(earlier.has_value());
  EXPECT_STREQ(earlier->m_szOrderNo, "000900") << "the earlier order stays itself";
  EXPECT_EQ(+earlier->m_nVolume, 1);
  EXPECT_EQ(spi.StatusesOf("9501").front(), 13);
}

// The server never answers the order list: orders given meanwhile wait, on the engine's
// (manual) clock, and go out once the wait is over.
class SilentListTest : public OrderConversationTest {
 protected:
  void Prepare() override {
    account->SilentOn("11400");
    clock_ = &manual_;
  }
  platform::ManualClock manual_;
};

TEST_F(SilentListTest, ShouldSendAHeldOrderWhenTheOrderListNeverComes) {
  const std::string local = Place(Next::kAnswer, 3);
  // The start-up chain runs meanwhile; its order list stays unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(account->orders().Ledger().empty()) << "sent before the wait was over";
  EXPECT_EQ(StoredStatus(local), -1);
  manual_.Advance(TradeBooks::kListWaitMs);
  ASSERT_TRUE(WaitUntil([&] { return StoredStatus(local) == 3; }));
  ASSERT_EQ(account->orders().Ledger().size(), 1u);
  EXPECT_EQ(account->orders().Ledger()[0].ref, local);
}

}  // namespace
}  // namespace kx::engine::testing
