// The relay program's model running for real on loopback, on a manual clock: the status
// snapshot of an idle relay, the account grid, edits refused while a client is logged in and
// taken up by the running relay afterwards, the one configuration store, and the order of the
// start and the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "TradingClient.h"
#include "platform/Encoding.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"
#include "relay/model/RelayApp.h"

namespace kx::relay {
namespace {

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// A link library whose links log in at once and answer nothing else; thread-safe, since the
// relay's own threads call it. Links live until the test ends.
struct FakeLink {
  std::string account;
  std::deque<std::string> inbox;
  int state = 0;
};
std::mutex g_linksLock;
std::vector<std::unique_ptr<FakeLink>> g_links;
std::atomic<int> g_deletes{0};
std::atomic<int> g_newLinks{0};
// Set once the relay has stopped: the library may be gone, so no call may reach it any more.
std::atomic<bool> g_libraryGone{false};
std::atomic<int> g_callsAfterStop{0};
void Called() {
  if (g_libraryGone) ++g_callsAfterStop;
}
std::atomic<int> g_companyInAnswer{0};  // when set, logins report this futures company code
std::atomic<bool> g_holdDeletes{false};  // while set, deleting a link waits (a slow teardown)
std::atomic<int> g_deletesHeld{0};

std::string LinkMessage(const std::string& type, const std::string& account, std::string body) {
  std::string m = "8=FIX.4.2|9=0|35=" + type + "|49=0004|56=" + account + "|34=1|" + body + "52=20260302-10:00:00|10=000|";
  for (char& c : m)
    if (c == '|') c = '\x01';
  return m;
}

LinkApi LiveLinks() {
  LinkApi a;
  a.sslInit = [] {};
  a.newLink = [](bool) -> void* {
    Called();
    std::lock_guard<std::mutex> g(g_linksLock);
    g_links.push_back(std::make_unique<FakeLink>());
    ++g_newLinks;
    return g_links.back().get();
  };
  a.delLink = [](void* h) {
    Called();
    if (g_holdDeletes) {
      ++g_deletesHeld;
      while (g_holdDeletes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> g(g_linksLock);
    static_cast<FakeLink*>(h)->state = 0;
    ++g_deletes;
    return 1;
  };
  a.set = [](void* h, const char* sender, const char*, int, int) {
    Called();
    std::lock_guard<std::mutex> g(g_linksLock);
    static_cast<FakeLink*>(h)->account = sender;
    return 0;
  };
  a.init = [](void*, const char*, int) {
    Called();
    return 0;
  };
  a.login = [](void* h, const char*) {
    Called();
    std::lock_guard<std::mutex> g(g_linksLock);
    auto* l = static_cast<FakeLink*>(h);
    std::string company = g_companyInAnswer ? "10551=" + std::to_string(g_companyInAnswer.load()) + "|" : "";
    l->inbox.push_back(LinkMessage("A", l->account,
                                   "10901=Y|10902=0|10903=OK|10001=" + l->account + "|11002=0|10011=1|10473=5|" + company));
    l->state = 3;
    return 0;
  };
  a.send = [](void*, const char*, const char*) {
    Called();
    return 0;
  };
  a.getRecvBuffA = [](void*) { return -1; };
  a.recvBuff = [](void* h, char* buf) {
    Called();
    std::lock_guard<std::mutex> g(g_linksLock);
    auto* l = static_cast<FakeLink*>(h);
    if (l->inbox.empty()) return -1;
    std::string m = std::move(l->inbox.front());
    l->inbox.pop_front();
    std::memcpy(buf, m.c_str(), m.size() + 1);
    return static_cast<int>(m.size());
  };
  a.getState = [](void* h) {
    Called();
    std::lock_guard<std::mutex> g(g_linksLock);
    return static_cast<FakeLink*>(h)->state;
  };
  a.test = [](const char*) {};
  return a;
}

bool Eventually(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two accounts; a client logs in with either (empty passwords).
const char kTwoAccounts[] =
    "[CTALOCAL]\r\nPort=8507\r\nAccountNum=2\r\nCipher=\r\nCiphersave=0\r\n"
    "[CTAACCOUNT01]\r\nAddress=127.0.0.1\r\nPort=18601\r\nAccount=a1\r\nUsed=1\r\nBroker=0001\r\nFuturestype=8001\r\nBzxx=one\r\n"
    "[CTAACCOUNT02]\r\nAddress=127.0.0.2\r\nPort=18602\r\nAccount=a2\r\nUsed=0\r\nBroker=0002\r\nFuturestype=8001\r\nBzxx=two\r\n";

class RelayAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx-relay-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    WriteConfig(kTwoAccounts);
    api_ = LiveLinks();
  }
  void TearDown() override {
    g_holdDeletes = false;  // a failed assertion must not leave a teardown waiting
    g_libraryGone = false;
    app_.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void WriteConfig(const std::string& text) { std::ofstream(dir_ + "CTAinfo.ini", std::ios::binary) << text; }
  RelayApp& Make() {
    RelayAppOptions o;
    o.programDir = dir_;
    o.linkApi = &api_;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    o.clock = &clock_;
    app_ = std::make_unique<RelayApp>(o);
    return *app_;
  }
  RelayApp& Started() {
    RelayApp& app = Make();
    EXPECT_TRUE(app.Load().ok());
    ConfigResult r = app.Start();
    EXPECT_TRUE(r.ok()) << r.text;
    return app;
  }
  // Logs a client in as a1 (the account's password is empty).
  void LogIn(sim::TradingClient& c) {
    ASSERT_TRUE(c.Connect("127.0.0.1", app_->port()));
    ASSERT_TRUE(c.Send("A", {{"10001", "a1"}, {"10002", ""}, {"10444", "1"}}, "a1"));
    auto answer = c.WaitFor("A", 5000);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->Get("10901"), "Y") << platform::GbkToUtf8(answer->Get("10903"));
  }
  const ThreadRow* Row(const RelayStatus& s, const char* utf8Name) {
    for (const ThreadRow& r : s.threads)
      if (r.name == G(utf8Name)) return &r;
    return nullptr;
  }

  std::string dir_;
  LinkApi api_;
  platform::ManualClock clock_{5000000};
  std::unique_ptr<RelayApp> app_;
};

TEST_F(RelayAppTest, ShouldShowAnIdleRelaysThreadsAsWaitingNotStopped) {
  RelayApp& app = Started();
  RelayContext& c = *app.context();
  // Every thread that waits for work gets there on its own; the clock does not move meanwhile.
  ASSERT_TRUE(Eventually([&] {
    return c.sendMark.blocked && c.deleteMark.blocked && c.acceptMark.blocked && c.workerMark[0].blocked &&
           c.workerMark[1].blocked && c.serverWorkerMark[0].blocked && c.serverWorkerMark[1].blocked;
  }));
  ASSERT_TRUE(Eventually([&] {
    RelayStatus st = app.Status();
    const ThreadRow* poll = Row(st, "推送消息发送线程");
    return poll && poll->waiting;
  }));
  clock_.Advance(10000);  // far beyond the watchdog's interval
  // A thread caught awake by the step may store the tick it read before it; its next wait
  // records the new one. A thread that never marks its wait stays "stopped" and fails this.
  RelayStatus s;
  EXPECT_TRUE(Eventually([&] {
    s = app.Status();
    return s.threadsStopped == 0;
  }));
  for (const ThreadRow& r : s.threads) EXPECT_FALSE(r.stopped) << platform::GbkToUtf8(r.name);
  for (const char* name : {"客户删除线程", "客户发送线程1", "ClientSocket监听线程"}) {
    const ThreadRow* r = Row(s, name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->work, G("等待")) << name;
    EXPECT_EQ(r->state, G("正常")) << name;
    EXPECT_GE(r->sinceLastPassMs, 10000u) << name;
  }
  EXPECT_EQ(s.memoryLines[kMemoryLines - 1],
            G("共有线程：") + std::to_string(s.threadsCounted) + G("   正常：") + std::to_string(s.threadsCounted) +
                G("   停止：0"));
  // The rows of the thread page come in the window's order.
  std::vector<std::string> names;
  for (const ThreadRow& r : s.threads) names.push_back(platform::GbkToUtf8(r.name));
  ASSERT_GE(names.size(), 8u);
  EXPECT_EQ(names[0], "客户删除线程");
  EXPECT_EQ(names[1], "客户发送线程1");
  EXPECT_EQ(names[2], "推送消息发送线程");
  EXPECT_EQ(names[3], "日志处理线程");
  EXPECT_EQ(names[4], "ClientSocket监听线程");
  EXPECT_EQ(s.threadsCounted, 7) << "deletion, client send, polling, log, accept and the two client workers";
  EXPECT_EQ(names[2], "推送消息发送线程");
  EXPECT_EQ(names[names.size() - 1], "账号应答线程");
}

TEST_F(RelayAppTest, ShouldFillTheAccountGridAndStatusLines) {
  RelayApp& app = Make();
  ASSERT_TRUE(app.Load().ok());
  RelayStatus before = app.Status();  // before the password: no accounts read, no threads
  EXPECT_TRUE(before.accounts.empty());
  EXPECT_TRUE(before.threads.empty());
  ASSERT_TRUE(app.Start().ok());
  RelayStatus s = app.Status();
  ASSERT_EQ(s.accounts.size(), 2u);
  const std::array<std::string, kAccountGridColumns> first = {"1", "127.0.0.1", "18601", "a1", "", G("是"), "0001", "", "8001", "one"};
  EXPECT_EQ(s.accounts[0].cells, first);
  EXPECT_EQ(s.accounts[1].cells[0], "2");
  EXPECT_EQ(s.accounts[1].cells[5], G("否"));
  EXPECT_EQ(s.memoryLines[0], G("最大客户端数：10   可用：10   已用：0"));
  EXPECT_EQ(s.memoryLines[1], G("登录客户端数：0   正在删除：0"));
  EXPECT_EQ(s.memoryLines[2], G("日志空间：10   可用：") + s.memoryLines[2].substr(G("日志空间：10   可用：").size()));
  EXPECT_EQ(s.memoryLines[3].rfind(G("等待处理日志："), 0), 0u);
  EXPECT_EQ(s.memoryLines[4].rfind(G("数据空间：10   可用："), 0), 0u);
  EXPECT_EQ(s.memoryLines[5].rfind(G("当前数据页可用："), 0), 0u);

  sim::TradingClient client;
  LogIn(client);
  s = app.Status();
  EXPECT_EQ(s.accounts[0].cells[7], G("已登录"));
  EXPECT_EQ(s.accounts[1].cells[7], G("已登录"));
  EXPECT_EQ(s.memoryLines[0], G("最大客户端数：10   可用：9   已用：1"));
  EXPECT_EQ(s.memoryLines[1], G("登录客户端数：1   正在删除：0"));
  EXPECT_FALSE(s.connectionEvents.empty()) << "the client's connect and login are connection events";
}

TEST_F(RelayAppTest, ShouldRefuseEditsWhileAClientIsLoggedInAndApplyThemAfterwards) {
  RelayApp& app = Started();
  AccountDraft d;
  d.address = "127.0.0.3";
  d.port = "18603";
  d.account = "a3";
  d.used = 1;
  d.futuresType = 8001;
  {
    sim::TradingClient client;
    LogIn(client);
    for (const ConfigResult& r : {app.CheckAdd(d), app.Add(d), app.Modify(0, d), app.Delete(1)}) {
      EXPECT_EQ(r.code, kConfigRejected);
      EXPECT_EQ(r.text, config_text::kClientConnected);
    }
    EXPECT_EQ(ReadFile(dir_ + "CTAinfo.ini"), kTwoAccounts) << "a refused edit leaves the file alone";
    client.Close();
  }
  // Once the client is gone the edit goes through, into the file and into the running relay.
  ASSERT_TRUE(Eventually([&] {
    RelayActivity a = app.Activity();
    return !a.clientLoggedIn && !a.linksClosing;
  }));
  ConfigResult r = app.Add(d);
  ASSERT_TRUE(r.ok()) << platform::GbkToUtf8(r.text);
  RelayStatus s = app.Status();
  ASSERT_EQ(s.accounts.size(), 3u);
  EXPECT_EQ(s.accounts[2].cells[3], "a3");
  EXPECT_NE(ReadFile(dir_ + "CTAinfo.ini").find("[CTAACCOUNT03]"), std::string::npos);

  // The running relay knows the new account: a client logs in with it.
  sim::TradingClient again;
  ASSERT_TRUE(again.Connect("127.0.0.1", app.port()));
  ASSERT_TRUE(again.Send("A", {{"10001", "a3"}, {"10002", ""}, {"10444", "1"}}, "a3"));
  auto answer = again.WaitFor("A", 5000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Get("10901"), "Y") << answer->Get("10903");
}

TEST_F(RelayAppTest, ShouldRefuseEditsWhileAccountLinksAreStillClosing) {
  RelayApp& app = Started();
  AccountDraft d;
  d.address = "127.0.0.3";
  d.port = "18603";
  d.account = "a3";
  {
    sim::TradingClient client;
    LogIn(client);
    g_holdDeletes = true;
    g_deletesHeld = 0;
    client.Close();  // the relay takes the accounts' links down
  }
  // A teardown is under way: its account may already show no link, yet the list is busy.
  ASSERT_TRUE(Eventually([] { return g_deletesHeld.load() > 0; }));
  ConfigResult r = app.Add(d);
  EXPECT_EQ(r.code, kConfigRejected);
  EXPECT_EQ(r.text, config_text::kLinksClosing);
  g_holdDeletes = false;
  ASSERT_TRUE(Eventually([&] { return !app.Activity().linksClosing; }));
  r = app.Add(d);
  EXPECT_TRUE(r.ok()) << platform::GbkToUtf8(r.text);
}

TEST_F(RelayAppTest, ShouldWriteClientOptionsThroughTheOneStore) {
  RelayApp& app = Started();
  sim::TradingClient client;
  LogIn(client);
  ASSERT_TRUE(client.Send("18021", {{"10334", "K1"}, {"10419", "1"}, {"10420", "2"}, {"10421", "3"}, {"10422", "4"}}, "a1"));
  ASSERT_TRUE(client.WaitFor("18022", 5000).has_value());
  RelayConfig cfg = app.config();
  ASSERT_EQ(cfg.options.size(), 1u) << "the store's own copy has the option";
  EXPECT_EQ(cfg.options[0].values[3], "4");
  EXPECT_NE(ReadFile(dir_ + "CTAinfo.ini").find("K1=1,2,3,4"), std::string::npos);
}

TEST_F(RelayAppTest, ShouldWriteBackACompanyCodeLearntAtLoginOnTheNextTimerPass) {
  g_companyInAnswer = 9001;
  RelayApp& app = Started();
  sim::TradingClient client;
  LogIn(client);
  g_companyInAnswer = 0;
  EXPECT_EQ(ReadFile(dir_ + "CTAinfo.ini").find("Futurestype=9001"), std::string::npos) << "not before the timer";
  RelayStatus s = app.Status();
  EXPECT_EQ(s.accounts[0].cells[8], "9001");
  const std::string file = ReadFile(dir_ + "CTAinfo.ini");
  EXPECT_NE(file.find("Futurestype=9001"), std::string::npos) << file;
  EXPECT_EQ(app.config().accounts[1].futuresType, 9001) << "the store's copy follows the file";
}

TEST_F(RelayAppTest, ShouldStartOnlyAfterTheStartupPasswordWasAccepted) {
  WriteConfig(std::string("[CTALOCAL]\r\nCipher=") + StoredStartupCipher("s3cret") + "\r\nAccountNum=0\r\n");
  RelayApp& app = Make();
  ASSERT_TRUE(app.Load().ok());
  ASSERT_TRUE(app.startupCheck().required());
  EXPECT_EQ(app.Start().code, kConfigRejected);
  EXPECT_FALSE(app.running());
  EXPECT_EQ(app.context(), nullptr) << "no thread may start before the password";
  EXPECT_EQ(app.startupCheck().Submit("wrong"), StartupPasswordCheck::kRetry);
  EXPECT_EQ(app.Start().code, kConfigRejected);
  EXPECT_EQ(app.startupCheck().Submit("s3cret"), StartupPasswordCheck::kAccepted);
  ASSERT_TRUE(app.Start().ok());
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(app.passwordWarning().empty());
}

TEST_F(RelayAppTest, ShouldDrainTheLogAndStopEverythingInOrder) {
  RelayApp& app = Started();
  ASSERT_FALSE(app.passwordWarning().empty()) << "no start-up password is set";
  sim::TradingClient client;
  LogIn(client);
  const int made = g_newLinks.load(), deletedBefore = g_deletes.load();
  app.Stop();
  EXPECT_FALSE(app.running());
  // Every link was deleted before the library went, and nothing calls into it afterwards.
  EXPECT_EQ(g_deletes.load() - deletedBefore, 2) << made << " links made in all";
  g_callsAfterStop = 0;
  g_libraryGone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // account threads poll every 1 ms
  EXPECT_EQ(g_callsAfterStop.load(), 0);
  g_libraryGone = false;
  EXPECT_TRUE(client.WaitClosed(3000)) << "the client's connection ends with the relay";
  // The start-up warning and the client's login were queued before the stop: all are in the file.
  platform::LocalTime day = clock_.Local();
  std::string log = ReadFile(dir_ + "CTALog/System/" + platform::FormatDay(day) + ".Log");
  EXPECT_NE(log.find(app.passwordWarning()), std::string::npos);
  EXPECT_NE(log.find("a1"), std::string::npos);
  app.Stop();  // again: nothing happens
}

TEST_F(RelayAppTest, ShouldRefuseToStartWithoutItsPortAndLeaveNothingRunning) {
  // Another socket holds a port; the relay is told to use it.
  std::string err;
  platform::Socket holder = platform::ListenTcp("127.0.0.1", 0, 5, &err);
  ASSERT_TRUE(holder.valid()) << err;
  RelayAppOptions o;
  o.programDir = dir_;
  o.linkApi = &api_;
  o.bindAddress = "127.0.0.1";
  o.port = platform::LocalPort(holder.fd());
  o.clock = &clock_;
  RelayApp app(o);
  ASSERT_TRUE(app.Load().ok());
  ConfigResult r = app.Start();
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.text.find("port"), std::string::npos);
  EXPECT_FALSE(app.running());
}

}  // namespace
}  // namespace kx::relay
