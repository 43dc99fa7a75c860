// The OrderRelay program itself, started for real in a folder of its own and stopped by its
// pid: one copy per folder, the start-up password from a descriptor, and SIGTERM ending it in
// order with every log line written. No display is needed for --headless.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TradingClient.h"
#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/Socket.h"
#include "relay/config/StartupPassword.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx-relay-prog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
    port_ = platform::LocalPort(probe.fd());
  }
  void TearDown() override {
    for (pid_t p : pids_) Stop(p);  // any copy a failed assertion left running
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void WriteConfig(const std::string& local) {
    std::ofstream(dir_ + "CTAinfo.ini", std::ios::binary)
        << "[CTALOCAL]\r\nPort=" << port_ << "\r\nAccountNum=0\r\n" << local;
  }
  // Starts OrderRelay --headless in dir_ without a display; output goes to dir_ + out.
  // passwordFd: a descriptor the child inherits and is told to read, or -1.
  // windows: the windowed default instead, drawn offscreen.
  pid_t Spawn(const std::string& out, int passwordFd = -1, bool windows = false) {
    const std::string exe = platform::ProgramDir() + "OrderRelay";
    const std::string fdText = std::to_string(passwordFd);
    const std::string outPath = dir_ + out;
    pid_t pid = fork();
    if (pid == 0) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (windows) setenv("QT_QPA_PLATFORM", "offscreen", 1);
      else unsetenv("QT_QPA_PLATFORM");
      int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(o, 2);
      if (windows)
        execl(exe.c_str(), exe.c_str(), "--dir", dir_.c_str(), static_cast<char*>(nullptr));
      else if (passwordFd >= 0)
        execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), "--password-fd", fdText.c_str(),
              static_cast<char*>(nullptr));
      else
        execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }
  // Waits for the child to end (up to ms); its exit code, or -1 when it did not end.
  int Wait(pid_t pid, int ms = 20000) {
    for (int i = 0; i < ms / 10; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (Wait(pid, 10000) < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Connect(kx::sim::TradingClient& c) {
    for (int i = 0; i < 400; ++i) {
      if (c.Connect("127.0.0.1", port_, 500)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::string Output(const std::string& out) { return ReadFile(dir_ + out); }

  std::string dir_;
  uint16_t port_ = 0;
  std::vector<pid_t> pids_;
};

TEST_F(ProgramTest, ShouldLetASecondStartBringTheFirstForwardAndEnd) {
  WriteConfig("");
  pid_t first = Spawn("first.txt");
  ASSERT_GT(first, 0);
  kx::sim::TradingClient c;
  ASSERT_TRUE(Connect(c)) << Output("first.txt");
  pid_t second = Spawn("second.txt");
  EXPECT_EQ(Wait(second), 0) << Output("second.txt");
  EXPECT_NE(Output("second.txt").find("already running"), std::string::npos) << Output("second.txt");
  EXPECT_NE(Output("second.txt").find("asked it to come forward"), std::string::npos) << Output("second.txt");
  EXPECT_NE(Output("first.txt").find("another start asked"), std::string::npos) << Output("first.txt");
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_NE(Output("first.txt").find("OrderRelay stopped"), std::string::npos);
  // With the first gone, a new start is the first again.
  pid_t third = Spawn("third.txt");
  kx::sim::TradingClient again;
  EXPECT_TRUE(Connect(again)) << Output("third.txt");
  Stop(third);
}

TEST_F(ProgramTest, ShouldBringTheWindowedCopyForwardAndStopItOnTerm) {
  WriteConfig("");
  pid_t first = Spawn("first.txt", -1, true);
  ASSERT_GT(first, 0);
  kx::sim::TradingClient c;
  ASSERT_TRUE(Connect(c)) << Output("first.txt");
  pid_t second = Spawn("second.txt");  // a headless start is still a second copy
  EXPECT_EQ(Wait(second), 0) << Output("second.txt");
  EXPECT_NE(Output("second.txt").find("asked it to come forward"), std::string::npos) << Output("second.txt");
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0) << Output("first.txt");
  EXPECT_TRUE(c.WaitClosed(5000)) << "the relay's clients are let go when it ends";
}

TEST_F(ProgramTest, ShouldTakeThePasswordFromADescriptorAndDrainTheLogOnTerm) {
  WriteConfig("Cipher=" + kx::relay::StoredStartupCipher("pw1") + "\r\n");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string entries = "wrong\npw1\n";
  ASSERT_EQ(write(p[1], entries.data(), entries.size()), static_cast<ssize_t>(entries.size()));
  close(p[1]);
  pid_t relay = Spawn("out.txt", p[0]);
  close(p[0]);
  kx::sim::TradingClient c;
  ASSERT_TRUE(Connect(c)) << Output("out.txt");
  // A refused client login is logged; SIGTERM right after it must not lose the line.
  ASSERT_TRUE(c.Send("A", {{"10001", "nobody7"}, {"10002", "x"}, {"10444", "1"}}, "nobody7"));
  ASSERT_TRUE(c.WaitFor("A", 10000).has_value());
  kill(relay, SIGTERM);
  EXPECT_EQ(Wait(relay), 0) << Output("out.txt");
  EXPECT_NE(Output("out.txt").find("密码错误，请重新输入！"), std::string::npos) << Output("out.txt");
  // The day's file (all of them, should the test run across midnight).
  std::string log;
  FILE* ls = popen(("cat '" + dir_ + "CTALog/System/'*.Log").c_str(), "r");
  ASSERT_NE(ls, nullptr);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, ls)) > 0;) log.append(buf, n);
  pclose(ls);
  EXPECT_NE(log.find("nobody7"), std::string::npos) << platform::GbkToUtf8(log);
}

TEST_F(ProgramTest, ShouldEndWithoutStartingWhenThePasswordIsNotGiven) {
  struct Case {
    const char* why;
    std::string entries;
    const char* said;  // on the console (UTF-8); empty: nothing in particular
  };
  const Case cases[] = {
      {"three wrong entries", "a\nb\nc\npw1\n", "已经3次输入密码错误，程序退出！"},
      {"input closed (cancel)", "", ""},
      {"empty entries do not count, but do not go on for ever", "\n\n\n\n\n\n\n\n\n\n\n\npw1\n", "密码为空！"},
  };
  WriteConfig("Cipher=" + kx::relay::StoredStartupCipher("pw1") + "\r\n");
  for (const Case& k : cases) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], k.entries.data(), k.entries.size()), static_cast<ssize_t>(k.entries.size()));
    close(p[1]);
    pid_t relay = Spawn("out.txt", p[0]);
    close(p[0]);
    EXPECT_EQ(Wait(relay), 2) << k.why << "\n" << Output("out.txt");
    if (*k.said) {
      EXPECT_NE(Output("out.txt").find(k.said), std::string::npos) << k.why << "\n" << Output("out.txt");
    }
    EXPECT_EQ(Output("out.txt").find("listening"), std::string::npos) << k.why;
  }
  // Nothing was started: no log thread ever made its folder.
  EXPECT_NE(access((dir_ + "CTALog").c_str(), F_OK), 0);
}

TEST_F(ProgramTest, ShouldAskForThePasswordOnTheTerminalWithoutEchoingIt) {
  WriteConfig("Cipher=" + kx::relay::StoredStartupCipher("pw1") + "\r\n");
  const std::string exe = platform::ProgramDir() + "OrderRelay";
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("DISPLAY");
    execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pids_.push_back(pid);
  // Everything the terminal shows, until `until` appears (or 20 s pass).
  std::string screen;
  auto readUntil = [&](const std::string& until) {
    for (int i = 0; i < 200 && screen.find(until) == std::string::npos; ++i) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<size_t>(n));
    }
    return screen.find(until) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("请输入您设定的启动密码")) << screen;
  ASSERT_EQ(write(master, "pw1\n", 4), 4);
  EXPECT_TRUE(readUntil("listening")) << screen;
  EXPECT_EQ(screen.find("pw1"), std::string::npos) << "the password was echoed: " << screen;
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  close(master);
}

TEST_F(ProgramTest, ShouldEndOnTermWhileWaitingForThePassword) {
  WriteConfig("Cipher=" + kx::relay::StoredStartupCipher("pw1") + "\r\n");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t relay = Spawn("out.txt", p[0]);  // nobody ever writes the password
  close(p[0]);
  // What it says while loading comes after its signal handling is in place.
  for (int i = 0; i < 2000 && Output("out.txt").find("NewMsgTag.dat") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(relay, SIGTERM);
  EXPECT_EQ(Wait(relay), 2) << Output("out.txt");
  close(p[1]);
}

TEST_F(ProgramTest, ShouldRefuseAPasswordOnTheCommandLine) {
  WriteConfig("");
  const std::string exe = platform::ProgramDir() + "OrderRelay";
  const std::string cmd = "'" + exe + "' --headless --dir '" + dir_ + "' --password pw1 >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 64);
}

}  // namespace
