// The status endpoint over real sockets, read by real HTTP clients: Python's urllib (with the
// json module and prometheus_client's parser) and curl. First the server in-process with a
// snapshot the test makes, then the OrderRelay program turned on by its "CTAinfo.ini" and run as
// systemd would run it (readiness, watchdog and stopping notices on a notification socket).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/Socket.h"
#include "relay/status/StatusServer.h"

namespace {

using namespace kx::relay;

// Runs cmd through the shell and returns everything it wrote to standard output. The exit status
// is dropped, and a failed popen gives an empty string.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Runs the check script with the kind, the single-quoted URL and any extra arguments. stderr is
// merged into the output, so a script failure shows up in the returned text and thus in the
// assertion messages.
std::string Check(const std::string& kind, const std::string& url, const std::string& extra = "") {
  return RunCommand(std::string("/usr/bin/python3 ") + KX_STATUS_CHECK_SCRIPT + " " + kind + " '" + url + "' " + extra +
             " 2>&1");
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A snapshot with the texts that need escaping in both formats.
StatusFacts Sample() {
  StatusFacts f;
  f.running = true;
  f.clientPort = 8507;
  f.version = "1.0.0.1";
  // The cells hold texts each format must escape: a quote and a backslash in the account, a
  // newline in the remark, GBK texts that must come out as UTF-8, and a masked password column
  // that must not appear at all.
  AccountRow a;
  a.cells = {"1", "10.0.0.7", "7001", "acc\"1\\x", "********", platform::Utf8ToGbk("是"), "0001",
             platform::Utf8ToGbk("已登录"), "55", "line1\nline2"};
  f.status.accounts.push_back(a);
  ThreadRow t;
  t.name = platform::Utf8ToGbk("客户发送线程1");
  t.state = platform::Utf8ToGbk("正常");
  t.work = platform::Utf8ToGbk("等待");
  t.waiting = true;
  t.sinceLastPassMs = 2500;
  f.status.threads.push_back(t);
  // The second thread is a copy of the waiting one, marked stopped and not waiting, and both
  // formats report it as the one stuck thread.
  ThreadRow stuck = t;
  stuck.name = platform::Utf8ToGbk("日志线程");
  stuck.waiting = false;
  stuck.stopped = true;
  f.status.threads.push_back(stuck);
  f.status.threadsCounted = 2;
  f.status.threadsStopped = 1;
  f.status.connectionEvents = {"a", platform::Utf8ToGbk("连接成功")};
  // Ten sessions with nine free is what the metrics test expects to see as one used.
  f.pools.sessionsTotal = 10;
  f.pools.sessionsFree = 9;
  f.pools.clientsLoggedIn = 1;
  f.pools.logLinesQueued = 3;
  f.pools.dataPagesTotal = 64;
  f.pools.dataPagesFree = 60;
  f.pools.dataPagesUsed = 4;
  return f;
}

class StatusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // Port 0 lets the system pick a free port, which base_ then takes from the server.
    ASSERT_TRUE(server_.Start(0, &err)) << err;
    base_ = "http://127.0.0.1:" + std::to_string(server_.port());
  }
  StatusServer server_;
  std::string base_;
};

TEST_F(StatusServerTest, ShouldServeTheSnapshotAsJsonInUtf8) {
  server_.Publish(Sample());
  const std::string out = Check("json", base_ + "/status");
  ASSERT_TRUE(Has(out, "json ok")) << out;
  EXPECT_TRUE(Has(out, R"("account": "acc\"1\\x")")) << out;
  EXPECT_TRUE(Has(out, R"("state": "已登录")")) << out;
  EXPECT_TRUE(Has(out, R"("remark": "line1\nline2")")) << out;
  EXPECT_FALSE(Has(out, "********")) << "the stored-password column is not published\n" << out;
  EXPECT_TRUE(Has(out, R"("name": "日志线程")")) << out;
  EXPECT_TRUE(Has(out, "threadsStuck=1")) << out;
  EXPECT_TRUE(Has(out, R"("logLinesQueued": 3)")) << out;
  EXPECT_TRUE(Has(out, R"(connectionEvents=["a", "连接成功"])")) << out;
}

TEST_F(StatusServerTest, ShouldServeMetricsThatThePrometheusParserReads) {
  server_.Publish(Sample());
  const std::string out = Check("metrics", base_ + "/metrics");
  ASSERT_TRUE(Has(out, "metrics ok")) << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_up{version="1.0.0.1"} 1)")) << out;
  // The label values show the quote and the backslash unescaped, as the parser returns them.
  EXPECT_TRUE(Has(out, R"(kx_relay_account_info{account="acc"1\x",address="10.0.0.7",number="1",port="7001",state="已登录"} 1)"))
      << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_thread_stuck{thread="日志线程"} 1)")) << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_thread_waiting{thread="客户发送线程1"} 1)")) << out;
  // 2500 ms since the last pass appears as 2.5 seconds.
  EXPECT_TRUE(Has(out, R"(kx_relay_thread_since_last_pass_seconds{thread="客户发送线程1"} 2.5)")) << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_threads_stuck{} 1)")) << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_sessions{state="used"} 1)")) << out;
  EXPECT_TRUE(Has(out, R"(kx_relay_data_pages{state="free"} 60)")) << out;
}

TEST_F(StatusServerTest, ShouldAnswerTheLatestPublishedSnapshot) {
  StatusFacts f = Sample();
  // The second Publish replaces the first completely, so zero stopped threads and 42 queued lines
  // must be what is served.
  server_.Publish(f);
  f.status.threadsStopped = 0;
  f.pools.logLinesQueued = 42;
  server_.Publish(f);
  const std::string out = Check("metrics", base_ + "/metrics");
  EXPECT_TRUE(Has(out, "kx_relay_threads_stuck{} 0")) << out;
  EXPECT_TRUE(Has(out, "kx_relay_log_lines_queued{} 42")) << out;
}

TEST_F(StatusServerTest, ShouldAnswerOtherRequestsWithTheirHttpStatus) {
  struct Ask {
    const char* path;
    const char* method;
    const char* code;
  } asks[] = {{"/status", "GET", "200"}, {"/", "GET", "200"},         {"/metrics", "HEAD", "200"},
              {"/nothing", "GET", "404"}, {"/status", "POST", "405"}, {"/metrics", "DELETE", "405"}};
  // With the status kind the script prints only the HTTP code and a newline. The method goes in as
  // the extra argument.
  for (const Ask& a : asks)
    EXPECT_EQ(Check("status", base_ + a.path, a.method), std::string(a.code) + "\n") << a.method << " " << a.path;
  // curl too, and a request line that is not HTTP at all.
  EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' " + base_ + "/metrics"), "200");
  platform::Socket raw = platform::ConnectTcp("127.0.0.1", server_.port(), 2000);
  ASSERT_TRUE(raw.valid());
  // The head is complete because it ends in an empty line. Its request line has no spaces, though,
  // so the parser refuses it and the server answers 400.
  const std::string junk = "HELLO\r\n\r\n";
  ASSERT_EQ(platform::SendAll(raw.fd(), junk.data(), junk.size(), 2000), platform::IoResult::Ok);
  char buf[256] = {};
  size_t got = 0;
  ASSERT_EQ(platform::RecvSome(raw.fd(), buf, sizeof buf - 1, 5000, &got), platform::IoResult::Ok);
  // rfind with position 0 can only match at the start, so this checks that the reply begins with
  // the status line.
  EXPECT_EQ(std::string(buf, got).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << buf;
}

TEST_F(StatusServerTest, ShouldServeTheNextClientAfterASilentOneAndStopWhileOneIsConnected) {
  server_.Publish(Sample());
  // This client connects and sends nothing, so the single serving thread sits in its receive until
  // the request time-out before it accepts the check.
  platform::Socket silent = platform::ConnectTcp("127.0.0.1", server_.port(), 2000);
  ASSERT_TRUE(silent.valid());
  // The silent client is given up after its time-out; the next one is answered (generous bound).
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(Has(Check("json", base_ + "/status"), "json ok"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  // This connection is still open when Stop runs. Stop must still return, and nothing may be
  // listening afterwards.
  platform::Socket another = platform::ConnectTcp("127.0.0.1", server_.port(), 2000);
  ASSERT_TRUE(another.valid());
  server_.Stop();
  EXPECT_FALSE(platform::ConnectTcp("127.0.0.1", server_.port(), 500).valid()) << "still listening after Stop";
}

TEST(StatusConfigTest, ShouldTakeThePortFromOneKeyAndStayOffOtherwise) {
  // A per-process directory keeps concurrent runs from sharing the ini file.
  const std::string dir = std::filesystem::temp_directory_path() / ("kx-status-ini-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ini = dir + "/CTAinfo.ini";
  struct Case {
    const char* text;
    uint16_t port;
    bool problem;
  } cases[] = {
      {"[CTALOCAL]\r\nPort=8507\r\nStatusPort=9109\r\n", 9109, false},
      {"[CTALOCAL]\r\nPort=8507\r\n", 0, false},
      {"[CTALOCAL]\r\nStatusPort=0\r\n", 0, false},
      {"[CTALOCAL]\r\nStatusPort=70000\r\n", 0, true},
      {"[CTALOCAL]\r\nStatusPort=abc\r\n", 0, true},
      {"[OTHER]\r\nStatusPort=9109\r\n", 0, false},
  };
  // Each case rewrites the same file. Problem text is expected only for a key present in the
  // section whose value is unreadable or outside 1..65535.
  for (const Case& c : cases) {
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << c.text;
    std::string problem;
    EXPECT_EQ(ConfiguredStatusPort(ini, &problem), c.port) << c.text;
    EXPECT_EQ(!problem.empty(), c.problem) << c.text << problem;
  }
  std::string problem;
  // A file that does not load gives 0. The problem text is not checked here.
  EXPECT_EQ(ConfiguredStatusPort(dir + "/missing.ini", &problem), 0);
  std::filesystem::remove_all(dir);
}

// The program as a systemd service would run it.
class RelayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, and dir_ keeps a trailing slash for the path joins
    // below.
    char tmpl[] = "/tmp/kx-relay-svc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    // The probe listener closes when FreePort returns, leaving the port unbound for the child to
    // take.
    port_ = FreePort();
    // This datagram socket receives the notices a service manager would get. Its path reaches the
    // child through NOTIFY_SOCKET.
    notify_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notify_, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    notifyPath_ = dir_ + "notify";
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", notifyPath_.c_str());
    ASSERT_EQ(bind(notify_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  void TearDown() override {
    // Only a child that is still running is killed and reaped. StopAndWait sets pid_ to -1 once it
    // has reaped the child.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (notify_ >= 0) close(notify_);
    std::filesystem::remove_all(dir_);
  }
  static uint16_t FreePort() {
    platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
    return platform::LocalPort(probe.fd());
  }
  void Spawn(const std::string& local, bool watchdog) {
    // Port and AccountNum=0 start the relay with no accounts, and local adds the test's own lines
    // to the same section.
    std::ofstream(dir_ + "CTAinfo.ini", std::ios::binary)
        << "[CTALOCAL]\r\nPort=" << port_ << "\r\nAccountNum=0\r\n" << local;
    const std::string exe = platform::ProgramDir() + "OrderRelay";
    const std::string out = dir_ + "out.txt";
    pid_ = fork();
    // In the child, a 2000000 µs (2 s) watchdog is set only when asked for. WATCHDOG_PID is
    // removed so an inherited value cannot apply. stdin comes from /dev/null, and both output
    // streams go to out.txt.
    if (pid_ == 0) {
      setenv("NOTIFY_SOCKET", notifyPath_.c_str(), 1);
      if (watchdog) setenv("WATCHDOG_USEC", "2000000", 1);
      else unsetenv("WATCHDOG_USEC");
      unsetenv("WATCHDOG_PID");
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(o, 2);
      execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), static_cast<char*>(nullptr));
      // This is reached only if execl failed. _exit keeps the child from running the test
      // process's exit handlers.
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }
  // The next notice within ms, or "" on time-out.
  std::string Notice(int ms) {
    // Milliseconds are split into seconds and microseconds, so 2500 becomes {2, 500000}. A recv
    // that times out returns -1, which gives an empty string.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(notify_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[512];
    const ssize_t n = recv(notify_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int StopAndWait() {
    kill(pid_, SIGTERM);
    // Polls up to 2000 times at 10 ms, about 20 s. It returns the exit code, 128 plus the signal
    // number when the child was killed, or -1 if it is still running.
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Output() {
    std::ifstream in(dir_ + "out.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string notifyPath_;
  int notify_ = -1;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(RelayServiceTest, ShouldReportReadyOnlyOnceThePortsListenThenFeedTheWatchdogAndStopInOrder) {
  // A second probed port, given to the relay as StatusPort.
  const uint16_t statusPort = FreePort();
  Spawn("StatusPort=" + std::to_string(statusPort) + "\r\n", true);
  // The first notice must be readiness, and it is awaited for up to 30 s.
  const std::string ready = Notice(30000);
  ASSERT_TRUE(Has(ready, "READY=1")) << ready << Output();
  // Readiness means the client port and the status endpoint already take connections.
  EXPECT_TRUE(platform::ConnectTcp("127.0.0.1", port_, 1000).valid());
  const std::string base = "http://127.0.0.1:" + std::to_string(statusPort);
  std::string metrics = Check("metrics", base + "/metrics");
  ASSERT_TRUE(Has(metrics, "metrics ok")) << metrics << Output();
  EXPECT_TRUE(Has(metrics, "kx_relay_up{version=")) << metrics;
  // A thread that has not recorded its first pass yet may look stuck in the very first snapshot;
  // within a few refreshes every thread is working or waiting.
  for (int i = 0; i < 10 && !Has(metrics, "kx_relay_threads_stuck{} 0"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    metrics = Check("metrics", base + "/metrics");
  }
  EXPECT_TRUE(Has(metrics, "kx_relay_threads_stuck{} 0")) << metrics;
  EXPECT_TRUE(Has(metrics, "kx_relay_sessions{state=\"free\"}")) << metrics;
  const std::string json = Check("json", base + "/status");
  EXPECT_TRUE(Has(json, "running=true")) << json;
  EXPECT_TRUE(Has(json, "clientPort=" + std::to_string(port_))) << json;
  // With a 2 s watchdog the relay's threads are all working or waiting: it is fed.
  std::string n;
  // Up to five notices of up to 5 s each are read, skipping any that are not keep-alives.
  for (int i = 0; i < 5 && !Has(n, "WATCHDOG=1"); ++i) n = Notice(5000);
  EXPECT_TRUE(Has(n, "WATCHDOG=1")) << n;
  ASSERT_EQ(StopAndWait(), 0) << Output();
  std::string stopping;
  // Queued watchdog notices may come before the stopping notice, so up to ten notices are read.
  for (int i = 0; i < 10 && !Has(stopping, "STOPPING=1"); ++i) stopping = Notice(1000);
  EXPECT_TRUE(Has(stopping, "STOPPING=1"));
  EXPECT_TRUE(Has(Output(), "OrderRelay stopped")) << Output();
  // The day log was written out before the end.
  bool dayLog = false;
  // Every file under CTALog/System is checked, and one with content is enough.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "CTALog/System"))
    dayLog = dayLog || std::filesystem::file_size(e.path()) > 0;
  EXPECT_TRUE(dayLog);
}

TEST_F(RelayServiceTest, ShouldKeepTheEndpointOffByDefaultAndNotFeedAWatchdogNobodySet) {
  Spawn("", false);
  const std::string ready = Notice(30000);
  ASSERT_TRUE(Has(ready, "READY=1")) << ready << Output();
  // Without StatusPort, the relay's output never mentions the endpoint being on.
  EXPECT_FALSE(Has(Output(), "status on")) << Output();
  // Only the stopping notice follows; no keep-alive without WATCHDOG_USEC.
  EXPECT_EQ(Notice(2500), "");
  ASSERT_EQ(StopAndWait(), 0) << Output();
  EXPECT_TRUE(Has(Notice(2000), "STOPPING=1"));
}

}  // namespace
