// The response thread on the real clock: work wakes it at once (bounded waits, generous), a stop
// ends its timed pauses, and the host's callbacks arrive on it alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/EngineFixture.h"

namespace kx::engine::testing {
namespace {

bool Eventually(const std::function<bool()>& cond, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

class ThreadSpi : public RecordingSpi {
 public:
  std::atomic<bool> onHostThread{false};
  std::thread::id host = std::this_thread::get_id();
  void OnNotify(int c) override {
    if (std::this_thread::get_id() == host) onHostThread = true;
    RecordingSpi::OnNotify(c);
  }
};

class ResponseThreadConcurrentTest : public EngineFixture {
 protected:
  void StartThread() { ASSERT_EQ(impl->StartResponseThread(nullptr), 0); }
};

TEST_F(ResponseThreadConcurrentTest, ShouldDeliverWorkFromEveryProducerOnItsOwnThread) {
  ThreadSpi tspi;
  impl->SetSpi(&tspi);
  LogIn();
  StartThread();
  impl->PostNotify(1);
  KXTD_Order o{};
  std::strcpy(o.m_szLocalNo, "L2");
  impl->PostOrderUpdate(o);
  link->Queue(Soh("8=FIX.4.2|9=9|35=99999|10=000|"));
  // The link's descriptor is the engine's wake event: signalling it stands for a queued message.
  platform::SignalWake(link->notifyFd.load());
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(tspi.m);
    return tspi.notifies.size() == 1 && tspi.orders.size() == 1 && tspi.messages.size() == 1;
  }));
  EXPECT_FALSE(tspi.onHostThread);
  EXPECT_EQ(impl->StopResponseThread(), 0);
  EXPECT_EQ(impl->StopResponseThread(), -1);
}

TEST_F(ResponseThreadConcurrentTest, ShouldStopDuringARelogin) {
  // The real pauses of a relogin: a second before reconnecting, half a second after a failure.
  LogIn();
  auto l = std::make_unique<FakeLink>();
  FakeLink* fake = l.get();
  CTradeUserImpl::Settings s;
  s.clock = &clock;
  s.programDir = dir.string() + "/";
  s.link = std::move(l);
  CTradeUserImpl slow(std::move(s));
  ASSERT_TRUE(slow.Start());
  fake->loginResult = 0;
  ASSERT_EQ(slow.Login(MakeLogin()), 0);
  RecordingSpi rspi;
  slow.SetSpi(&rspi);
  fake->loginResult = -2;
  fake->state = 0;
  ASSERT_EQ(slow.StartResponseThread(nullptr), 0);
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(rspi.m);
    return rspi.linkStates.size() >= 2;
  }));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(slow.StopResponseThread(), 0);
  // Well under the second the pause would otherwise last (generous for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(slow.LoginState(), 2);
  slow.Shutdown();
}

TEST_F(ResponseThreadConcurrentTest, ShouldRefuseToStopFromInsideACallback) {
  struct StoppingSpi : RecordingSpi {
    CTradeUserImpl* impl = nullptr;
    std::atomic<int> result{1};
    void OnNotify(int) override { result = impl->StopResponseThread(); }
  } sspi;
  sspi.impl = impl.get();
  impl->SetSpi(&sspi);
  StartThread();
  impl->PostNotify(1);
  EXPECT_TRUE(Eventually([&] { return sspi.result.load() != 1; }));
  EXPECT_EQ(sspi.result.load(), -1);
  EXPECT_TRUE(impl->ResponseThreadRunning());
  EXPECT_EQ(impl->StopResponseThread(), 0);
}

TEST_F(EngineFixture, ShouldDeliverEachNotificationCodePostedWithinOneCycleOnce) {
  // A combined-position list completes (4) and a funds answer follows (2) before the response
  // thread runs: the host must hear of both lists, each once, in that order.
  for (int code : {4, 2, 2, 4}) impl->PostNotify(code);
  impl->RunCycle();
  EXPECT_EQ(spi.notifies, (std::vector<int>{4, 2}));
  impl->RunCycle();
  EXPECT_EQ(spi.notifies.size(), 2u) << "delivered codes are gone";
  impl->PostNotify(2);
  impl->RunCycle();
  EXPECT_EQ(spi.notifies, (std::vector<int>{4, 2, 2}));
}

TEST_F(EngineFixture, ShouldDeliverOneEventPerCycleAndFreeOnlyTheDataItOwns) {
  static int released = 0;
  released = 0;
  static int hostOwned = 5;
  impl->PostEvent(2, new char[4], 0, [](void* p) {
    ++released;
    delete[] static_cast<char*>(p);
  });
  impl->PostEvent(7, &hostOwned, 0, [](void*) { ++released; });
  impl->RunCycle();
  EXPECT_EQ(spi.eventKinds, std::vector<int>({2}));
  EXPECT_EQ(released, 1);
  impl->RunCycle();
  EXPECT_EQ(spi.eventKinds, std::vector<int>({2, 7}));
  EXPECT_EQ(released, 1);  // kind 7's data is not the engine's
}

TEST_F(EngineFixture, ShouldCallNothingWithoutACallbackObject) {
  impl->SetSpi(nullptr);
  impl->PostNotify(1);
  impl->PostEvent(10, new char[255](), 0);
  impl->PostInjected(impl->NewRequest(11750));
  impl->RunCycle();
  impl->SetSpi(&spi);
  impl->RunCycle();
  EXPECT_TRUE(spi.messages.empty() && spi.notifies.empty() && spi.eventKinds.empty());
}

TEST_F(EngineFixture, ShouldDeliverWhatTheLinkHeldBeforeARelogin) {
  LogIn();
  link->state = 0;
  link->loginResult = -2;
  link->Queue(Soh("8=FIX.4.2|9=9|35=11250|10901=Y|10=000|"));
  impl->RunCycle();
  EXPECT_EQ(spi.linkStates, std::vector<int>({2, 3, -2}));
  // Received before the drop: handed to the host, not lost to the relogin.
  ASSERT_EQ(spi.messages.size(), 1u);
  EXPECT_EQ(spi.messages[0].type, 11250);
  // The next attempt succeeds and its logon answer is delivered.
  link->script = [this](const std::string&) {
    link->Queue(Soh("8=FIX.4.2|9=9|35=A|10901=Y|10001=12345678|10=000|"));
    return 0;
  };
  link->state = 0;
  impl->RunCycle();
  EXPECT_EQ(spi.linkStates, std::vector<int>({2, 3, -2, 3, 1}));
  ASSERT_EQ(spi.messages.size(), 2u);
  EXPECT_EQ(spi.messages[1].type, 11050);
  EXPECT_EQ(impl->LoginState(), 1);
}

TEST_F(EngineFixture, ShouldReadHostTextsWithinTheirFields) {
  KXTD_Login rec = MakeLogin();
  std::memset(rec.m_szUserId, 'u', sizeof rec.m_szUserId);  // no terminator anywhere
  std::memset(rec.m_szFuturesType, 'f', sizeof rec.m_szFuturesType);
  link->loginResult = 0;
  ASSERT_EQ(impl->Login(rec), 0);
  EXPECT_EQ(impl->UserId(), std::string(31, 'u'));
  const std::string body = link->LastLoginBody();
  EXPECT_NE(body.find("10550=" + std::string(11, 'f') + "\x01"), std::string::npos);
}

TEST_F(EngineFixture, ShouldAcceptOnlyPlainBillDatesAndNames) {
  struct Case {
    const char* date;
    bool taken;
  } cases[] = {{"20260309", true}, {"202603", true}, {"2026039", false}, {"../../x", false}, {"2026030a", false}};
  for (const Case& c : cases) {
    impl->SetDate("11111111");
    impl->SetDate(c.date);
    KXTD_BillInfo info{};
    impl->GetBillInfo(&info);
    EXPECT_EQ(std::string(info.m_szDate), c.taken ? c.date : "11111111") << c.date;
    EXPECT_EQ(info.m_nDateSet, 1);
  }
}

}  // namespace
}  // namespace kx::engine::testing
