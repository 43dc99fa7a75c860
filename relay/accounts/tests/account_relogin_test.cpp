// The polling thread's automatic re-login, turned by hand on a manual clock, and the thread
// itself on the manual and the real clock.
#include <chrono>
#include <thread>

#include "AccountFixture.h"
#include "platform/Encoding.h"

namespace kx::relay::testing {
namespace {

class AccountRelogin : public AccountFixture {
 public:
  AccountSession& A(int i) { return *relay_->state().accounts[static_cast<size_t>(i)]; }
  // Links ever made for an account: one per login handed to the link library.
  size_t LinksOf(const std::string& account) {
    size_t n = 0;
    for (auto& l : links_.links) n += l->account == account;
    return n;
  }
  // The account's link falls; the send thread's supervision deletes it.
  void Drop(const std::string& account) {
    FakeLink* l = links_.Live(account);
    ASSERT_TRUE(l) << account;
    l->state = 0;
    Pump();
  }
  // Moves the clock in steps, running the polling pass and the other threads after each.
  void Run(uint64_t ms, uint64_t step = 100) {
    for (uint64_t t = 0; t < ms; t += step) {
      clock_.Advance(step);
      relay_->PollPass();
      Pump();
    }
  }
  size_t LogCount(const std::string& utf8) {
    const std::string gbk = platform::Utf8ToGbk(utf8);
    size_t n = 0;
    for (const std::string& l : port_.log) n += l.find(gbk) != std::string::npos;
    return n;
  }
};

TEST_F(AccountRelogin, ShouldLogADroppedAccountInAgainOneSecondAfterTheDrop) {
  Make(2);
  LogIn(c1_);
  Take(c1_);
  Drop("a2");
  EXPECT_EQ(A(1).state.load(), kAcctNoLink);
  clock_.Advance(999);
  const uint32_t due = relay_->PollPass();
  Pump();
  EXPECT_EQ(LinksOf("a2"), 1u) << "not before a second has passed";
  // The thread is told to come back when the second is up, not a full idle period later.
  EXPECT_GE(due, 1u);
  EXPECT_LE(due, 2u);
  clock_.Advance(2);
  relay_->PollPass();
  EXPECT_EQ(A(1).state.load(), kAcctLoginQueued);
  EXPECT_TRUE(port_.LogHas(" 创建登录请求 a2"));
  Pump();
  EXPECT_EQ(A(1).state.load(), kAcctLoggedIn);
  EXPECT_EQ(LinksOf("a2"), 2u);
  EXPECT_EQ(LinksOf("a1"), 1u) << "the account that stayed up is left alone";
  EXPECT_TRUE(links_.Live("a2"));
  // The client logged in once; it hears nothing of the account's own login.
  EXPECT_TRUE(OfType(c1_, "A").empty());
  // Requests reach the account again.
  AnswerQueries("a1", 0);
  AnswerQueries("a2", 0);
  Send(c1_, "11200", "10908=f1|");
  Pump();
  auto f = OfType(c1_, "11250");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Get("10029"), "2");
  // A second drop is handled the same way.
  Drop("a2");
  Run(1100);
  EXPECT_EQ(LinksOf("a2"), 3u);
  EXPECT_EQ(LogCount(" 创建登录请求 a2"), 2u);
}

TEST_F(AccountRelogin, ShouldNotLogInAgainWhenItIsNotAllowed) {
  struct Case {
    const char* name;
    std::function<void(AccountRelogin&)> before;  // after the drop
  };
  const Case cases[] = {
      {"the client left", [](AccountRelogin& t) { t.relay_->OnClientEnded(t.c1_.ref(), {}); }},
      {"the client left and another one connected without logging in",
       [](AccountRelogin& t) {
         t.relay_->OnClientEnded(t.c1_.ref(), {});
         t.Send(t.c2_, "A", "10001=a1|10002=wrong|10444=1|");
       }},
      {"company code 0", [](AccountRelogin& t) { t.A(1).cfg.futuresType = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Make(2);
    LogIn(c1_);
    Drop("a2");
    c.before(*this);
    Pump();
    Run(5000, 500);
    EXPECT_EQ(LinksOf("a2"), 1u);
    EXPECT_FALSE(port_.LogHas(" 创建登录请求 "));
    c1_.state = kConnected;
    c2_.state = kConnected;
  }
}

TEST_F(AccountRelogin, ShouldStayDownWhenTheClientLeavesAroundTheDecision) {
  // Both orders of "automatic login queued" and "client left": no link is made either way.
  for (bool queuedFirst : {true, false}) {
    SCOPED_TRACE(queuedFirst ? "queued, then the client left" : "the client left, then the pass");
    Reset();
    Make(2);
    LogIn(c1_);
    Drop("a2");
    clock_.Advance(1001);
    if (queuedFirst) {
      relay_->PollPass();
      ASSERT_EQ(A(1).state.load(), kAcctLoginQueued);
      relay_->OnClientEnded(c1_.ref(), {});
    } else {
      relay_->OnClientEnded(c1_.ref(), {});
      relay_->PollPass();
    }
    Pump();
    Run(3000, 500);
    EXPECT_EQ(LinksOf("a2"), 1u);
    EXPECT_EQ(links_.LiveCount(), 0u);
    EXPECT_EQ(A(1).state.load(), kAcctNoLink);
    c1_.state = kConnected;
  }
}

TEST_F(AccountRelogin, ShouldAllowReloginAgainOnlyAfterTheNextClientLoggedTheAccountIn) {
  Make(2);
  LogIn(c1_);
  relay_->OnClientEnded(c1_.ref(), {});
  Pump();
  ASSERT_EQ(links_.LiveCount(), 0u);
  // The next client logs in; its login logs every account in once more.
  LogIn(c2_);
  ASSERT_EQ(LinksOf("a2"), 2u);
  Drop("a2");
  Run(1100);
  EXPECT_EQ(LinksOf("a2"), 3u);
  EXPECT_EQ(A(1).state.load(), kAcctLoggedIn);
}

TEST_F(AccountRelogin, ShouldStopForGoodWhenTheServerRefusesTheLogin) {
  Make(2);
  LogIn(c1_);
  Drop("a2");
  // The password was changed meanwhile: retrying would only lock the account at its broker.
  links_.servers["a2"].loginResult = 'N';
  Run(1100);
  EXPECT_EQ(LinksOf("a2"), 2u);
  EXPECT_EQ(A(1).state.load(), kAcctNoLink);
  EXPECT_TRUE(port_.LogHas(" 服务器拒绝登录，停止自动登录 a2"));
  Run(120000, 1000);
  EXPECT_EQ(LinksOf("a2"), 2u) << "no second try";
  EXPECT_TRUE(OfType(c1_, "A").empty());
}

TEST_F(AccountRelogin, ShouldTryAgainWhenTheLoginWasAcceptedButTheLinkFellFirst) {
  Make(2);
  LogIn(c1_);
  Drop("a2");
  clock_.Advance(1001);
  relay_->PollPass();
  // a2's send thread makes the link and sends the login; the "Y" waits in the link.
  ASSERT_TRUE(relay_->SendCycle(1));
  FakeLink* l = links_.Live("a2");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->inbox.size(), 1u);
  // The link falls before the answer thread gets to it: the answer is read after the drop.
  l->state = 0;
  relay_->SendCycle(1);
  relay_->RecvPass();
  ASSERT_EQ(A(1).state.load(), kAcctNoLink);
  EXPECT_FALSE(port_.LogHas(" 服务器拒绝登录，停止自动登录 a2")) << "an accepted login is no refusal";
  // A failed try: the next one comes two seconds later.
  Run(1900);
  EXPECT_EQ(LinksOf("a2"), 2u);
  Run(200);
  EXPECT_EQ(LinksOf("a2"), 3u);
  EXPECT_EQ(A(1).state.load(), kAcctLoggedIn);
}

TEST_F(AccountRelogin, ShouldWaitLongerAfterEachFailedAttemptAndStartOverAfterASuccess) {
  AccountRelayOptions o;
  o.reloginMaxMs = 8000;
  Make(2, o);
  LogIn(c1_);
  Drop("a2");
  // The server cannot be reached: the login is never sent, nothing is answered.
  links_.servers["a2"].loginRc = -1;
  links_.servers["a2"].answerLogin = false;
  std::vector<uint64_t> at;
  size_t seen = LinksOf("a2");
  const uint64_t start = clock_.Ticks();
  for (int step = 0; step < 400; ++step) {
    clock_.Advance(100);
    relay_->PollPass();
    Pump();
    if (LinksOf("a2") != seen) {
      seen = LinksOf("a2");
      at.push_back(clock_.Ticks() - start);
    }
  }
  // 1 s after the drop, then 2, 4, 8 s after each failure, and no longer than 8 s.
  const uint64_t gaps[] = {1000, 2000, 4000, 8000, 8000};
  ASSERT_GE(at.size(), std::size(gaps));
  uint64_t prev = 0;
  for (size_t i = 0; i < std::size(gaps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(at[i] - prev, gaps[i]);
    EXPECT_LE(at[i] - prev, gaps[i] + 200);
    prev = at[i];
  }
  // The server is back: the next attempt logs in, and a later drop waits one second again.
  links_.servers["a2"].loginRc = 0;
  links_.servers["a2"].answerLogin = true;
  Run(9000, 500);
  ASSERT_EQ(A(1).state.load(), kAcctLoggedIn);
  seen = LinksOf("a2");
  Drop("a2");
  Run(1100);
  EXPECT_EQ(LinksOf("a2"), seen + 1);
}

TEST_F(AccountRelogin, ShouldTellAClientThatWatchesAccountStatesWhenTheAccountIsBack) {
  Make(2);
  LogIn(c1_);
  Send(c1_, "18001", "");
  Take(c1_);
  Drop("a2");
  auto down = OfType(c1_, "18002");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].Get("10285"), "a2");
  EXPECT_EQ(down[0].Get("10297"), "0");
  Run(1100);
  auto up = OfType(c1_, "18002");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].Get("10285"), "a2");
  EXPECT_EQ(up[0].Get("10297"), "1");
}

TEST_F(AccountRelogin, ShouldRedoTheFollowUpStepsOfATypeThreeAccount) {
  Make(2);
  links_.servers["a2"].loginAnswer = "10001=a2|11002=3|10011=1|";
  links_.servers["a2"].answer = [](const std::string& type, const Msg&) {
    std::vector<std::string> out;
    if (type == "18011") out.push_back(LinkMessage("18012", "a2", "10901=Y|10001=a2|11002=3|10011=1|"));
    if (type == "18155") out.push_back(LinkMessage("18156", "a2", "10901=Y|10001=a2|10473=9|"));
    return out;
  };
  ASSERT_EQ(LogIn(c1_).Get("10901"), "Y");
  ASSERT_EQ(links_.SentTo("a2", "18011").size(), 1u);
  Drop("a2");
  Run(1100);
  EXPECT_EQ(A(1).state.load(), kAcctLoggedIn);
  EXPECT_EQ(links_.SentTo("a2", "18011").size(), 2u);
  EXPECT_EQ(links_.SentTo("a2", "18155").size(), 2u);
  EXPECT_TRUE(A(1).answered);
  EXPECT_TRUE(OfType(c1_, "A").empty());
}

// --- The thread itself.

TEST(PushPoolConcurrentTest, ShouldPassWhenWokenAndMarkItsPassesOnItsClock) {
  platform::ManualClock clock(5000);
  std::atomic<int> passes{0};
  TMyThread_PushPool t(clock, [&] {
    ++passes;
    return 0xFFFFFFFFu;
  }, 60000);
  t.Start();
  auto eventually = [](auto cond) {
    for (int i = 0; i < 500 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
  };
  ASSERT_TRUE(eventually([&] { return passes.load() == 1 && t.mark().blocked.load(); }));
  EXPECT_EQ(t.mark().lastPass.load(), 5000u);
  // Nothing due: the thread sleeps on its event, not on a short timer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(passes.load(), 1);
  clock.Advance(1234);
  t.Wake();
  ASSERT_TRUE(eventually([&] { return t.mark().completedPassStart.load() == 6234u; }));
  EXPECT_EQ(passes.load(), 2);
  t.Stop();
  EXPECT_FALSE(t.Running());
}

TEST(PushPoolConcurrentTest, ShouldNotSpinOnTheRealClockWhenIdle) {
  // A generous real-clock bound: waiting 1 ms per pass would make hundreds of passes here.
  std::atomic<int> passes{0};
  TMyThread_PushPool t(platform::SystemClock::Instance(), [&] {
    ++passes;
    return 0xFFFFFFFFu;
  }, 1000);
  t.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int seen = passes.load();
  const auto before = std::chrono::steady_clock::now();
  t.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "Stop wakes the wait";
  EXPECT_GE(seen, 1);
  EXPECT_LE(seen, 3);
}

TEST(PushPoolConcurrentTest, ShouldComeBackOnTheRealClockWhenThePassAsksForIt) {
  // The pass asks to be run again in 20 ms: the thread keeps that deadline without a wake-up.
  std::atomic<int> passes{0};
  TMyThread_PushPool t(platform::SystemClock::Instance(), [&] {
    ++passes;
    return 20u;
  }, 1000);
  t.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  t.Stop();
  EXPECT_GE(passes.load(), 4);
  EXPECT_LE(passes.load(), 40);
}

}  // namespace
}  // namespace kx::relay::testing

namespace kx::relay::testing {
namespace {

TEST_F(AccountRelogin, ShouldRefuseAnOrderAtOnceWhileTheAccountLogsInAgain) {
  Make(1);
  LogIn(c1_);
  Send(c1_, "12700", "10908=c|");
  links_.servers["a1"].answer = [](const std::string& type, const Msg&) {
    std::vector<std::string> out;
    if (type == "12700")
      out.push_back(LinkMessage("12750", "a1", "10901=Y|10902=0|10903=OK|10908=1|10029=1|")),
          out.push_back(LinkMessage("12750", "a1", "10908=1|10030=1|10040=T1|10145=1|"));
    return out;
  };
  Pump();
  Take(c1_);
  Drop("a1");
  clock_.Advance(1001);
  relay_->PollPass();
  ASSERT_EQ(A(0).state.load(), kAcctLoginQueued);
  // The order is answered by the dispatcher itself, not seconds later behind the login.
  Send(c1_, "11700", "10285=a1|10030=1|10035=cu2606|10038=1|10039=0|10057=1|10058=1|10067=R1|");
  const auto got = OfType(c1_, "11750");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Get("10901"), "N");
  EXPECT_EQ(got[0].Get("10903"), platform::Utf8ToGbk("没有连接服务器！"));
  EXPECT_EQ(got[0].Get("10067"), "R1");
  Pump();
  EXPECT_EQ(A(0).state.load(), kAcctLoggedIn);
  EXPECT_TRUE(links_.SentTo("a1", "11700").empty()) << "never sent after the client was told it was not";
  EXPECT_TRUE(relay_->state().accounts[0]->tracker.newOrders().empty());
}

}  // namespace
}  // namespace kx::relay::testing
