// The status snapshot's pieces: the watchdog verdict, the thread status line, the account
// state texts and the texts table.
#include <gtest/gtest.h>

#include <map>

#include "platform/Encoding.h"
#include "relay/testing/TextsTable.h"
#include "relay/accounts/RelayState.h"
#include "relay/model/ModelTexts.h"
#include "relay/model/RelayStatus.h"

namespace kx::relay {
namespace {

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

TEST(Watchdog, ShouldTellWaitingFromStoppedByFlagAndAge) {
  struct Case {
    const char* why;
    bool blocked;
    uint64_t lastPass, now;
    const char* state;
    const char* work;
    uint64_t since;
  };
  const Case cases[] = {
      {"fresh pass", false, 10000, 10500, "正常", "工作", 500},
      {"exactly the interval is not yet late", false, 10000, 11000, "正常", "工作", 1000},
      {"one ms past the interval", false, 10000, 11001, "停止", "工作", 1001},
      {"waiting for work for a minute", true, 10000, 70000, "正常", "等待", 60000},
      {"waiting, just entered", true, 10000, 10000, "正常", "等待", 0},
      {"pass recorded after the clock was read", false, 10010, 10000, "正常", "工作", 0},
      {"never passed at all", false, 0, 5000, "停止", "工作", 5000},
  };
  for (const Case& c : cases) {
    ThreadMark m;
    m.lastPass = c.lastPass;
    m.blocked = c.blocked;
    ThreadRow r = WatchThread({G("日志处理线程"), &m, true}, c.now);
    EXPECT_EQ(r.state, G(c.state)) << c.why;
    EXPECT_EQ(r.work, G(c.work)) << c.why;
    EXPECT_EQ(r.sinceLastPassMs, c.since) << c.why;
    EXPECT_EQ(r.stopped, std::string(c.state) == "停止") << c.why;
    EXPECT_EQ(r.waiting, c.blocked) << c.why;
    EXPECT_EQ(r.name, G("日志处理线程"));
  }
}

TEST(Watchdog, ShouldFollowAThreadThroughItsWaitOnAManualClock) {
  platform::ManualClock clock(50000);
  ThreadMark m;
  auto verdict = [&] { return WatchThread({"t", &m, true}, clock.Ticks()); };
  m.Pass(clock.Ticks());
  clock.Advance(1500);
  EXPECT_TRUE(verdict().stopped) << "a pass 1.5 s ago without a wait is a stall";
  m.BeginWait(clock.Ticks());
  clock.Advance(30000);
  EXPECT_FALSE(verdict().stopped) << "waiting for work is not a stall";
  EXPECT_TRUE(verdict().waiting);
  m.EndWait(clock.Ticks());
  EXPECT_FALSE(verdict().stopped) << "woken just now";
  EXPECT_EQ(verdict().sinceLastPassMs, 0u);
  clock.Advance(1001);
  EXPECT_TRUE(verdict().stopped) << "woken, then stuck in its work";
}

TEST(Watchdog, ShouldCountOnlyCountedThreadsInTheStatusLine) {
  std::vector<ThreadRow> rows(9);
  for (int i = 0; i < 7; ++i) rows[i].counted = true;
  rows[2].stopped = true;
  rows[5].stopped = true;
  rows[7].stopped = true;  // a server worker: watched, not counted
  int counted = 0, stopped = 0;
  EXPECT_EQ(ThreadStatusLine(rows, &counted, &stopped), G("共有线程：7   正常：5   停止：2"));
  EXPECT_EQ(counted, 7);
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(ThreadStatusLine({}), G("共有线程：0   正常：0   停止：0"));
}

TEST(AccountGrid, ShouldNameEachAccountStateAndOtherwiseTheClient) {
  struct Case {
    int state;
    bool client;
    const char* text;
  };
  const Case cases[] = {
      {kAcctLoggedIn, false, "已登录"},   {kAcctReset, true, "延时断开"},
      {kAcctDisconnect, false, "正在断开"}, {kAcctLoginQueued, true, "正在登录"},
      {kAcctLoginSent, false, "正在登录"}, {kAcctNoLink, true, "正在连接"},
      {kAcctNoLink, false, ""},           {2, false, ""},
      {2, true, "正在连接"},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountStateText(c.state, c.client), G(c.text)) << c.state << " " << c.client;
}

TEST(AccountGrid, ShouldTitleTheColumnsAndCaptionTheWindow) {
  const char* titles[] = {"序号", "地址", "端口", "帐号", "密码", "使用", "代码", "状态", "唯一标识", "备注"};
  for (int i = 0; i < kAccountGridColumns; ++i) EXPECT_EQ(kAccountGridTitles[i], G(titles[i])) << i;
  EXPECT_EQ(MainCaption("1.0.0.7"), G("多账号下单代理[1.0.0.7]"));
}

#define KX_TEXT(name) {#name, model_text::name}

TEST(ModelTexts, ShouldMatchTheTableConvertedByIconv) {
  const std::map<std::string, std::string> header = {
      KX_TEXT(kColNumber), KX_TEXT(kColAddress), KX_TEXT(kColPort), KX_TEXT(kColAccount), KX_TEXT(kColPassword),
      KX_TEXT(kColUsed), KX_TEXT(kColBroker), KX_TEXT(kColState), KX_TEXT(kColCompany), KX_TEXT(kColRemark),
      KX_TEXT(kStateLoggedIn), KX_TEXT(kStateDelayedClose), KX_TEXT(kStateClosing), KX_TEXT(kStateLoggingIn),
      KX_TEXT(kStateConnecting), KX_TEXT(kThreadDelete), KX_TEXT(kThreadSend), KX_TEXT(kThreadPoll),
      KX_TEXT(kThreadLog), KX_TEXT(kThreadAccept), KX_TEXT(kThreadClientWorker), KX_TEXT(kThreadServerWorker),
      KX_TEXT(kThreadAccountSend), KX_TEXT(kThreadAnswers), KX_TEXT(kHealthy), KX_TEXT(kStopped),
      KX_TEXT(kWorking), KX_TEXT(kWaiting), KX_TEXT(kThreadTotal), KX_TEXT(kThreadHealthy),
      KX_TEXT(kThreadStopped), KX_TEXT(kMaxClients), KX_TEXT(kAvailable), KX_TEXT(kUsed),
      KX_TEXT(kLoggedClients), KX_TEXT(kDeleting), KX_TEXT(kLogSpace), KX_TEXT(kLogWaiting),
      KX_TEXT(kDataSpace), KX_TEXT(kDataPageFree), KX_TEXT(kCaptionStart), KX_TEXT(kAppTitle),
      KX_TEXT(kConfirmExit), KX_TEXT(kAnotherInstance),
  };
  kx::relay::testing::ExpectHeaderMatchesTable(KX_RELAY_MODEL_TEXTS, header);
}

}  // namespace
}  // namespace kx::relay
