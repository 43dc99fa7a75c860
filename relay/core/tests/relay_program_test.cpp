// The OrderRelay program itself: started headless in a folder with its CTAinfo.ini, it serves
// a client over TCP (here one whose account is not configured, so it is refused and closed)
// and stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TradingClient.h"
#include "platform/Library.h"
#include "platform/Socket.h"

TEST(OrderRelayProgram, ShouldServeAClientHeadlessAndStopOnTerm) {
  char tmpl[] = "/tmp/relayprogXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  uint16_t port;
  {
    platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
    port = platform::LocalPort(probe.fd());
  }
  std::ofstream(dir + "/CTAinfo.ini") << "[CTALOCAL]\r\nPort=" << port << "\r\nAccountNum=0\r\n";
  const std::string exe = platform::ProgramDir() + "OrderRelay";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  kx::sim::TradingClient c;
  bool connected = false;
  for (int i = 0; i < 200 && !connected; ++i) {
    connected = c.Connect("127.0.0.1", port, 500);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (connected) {
    c.Send("A", {{"10001", "u1"}, {"10002", "pw"}, {"10444", "1"}}, "u1");
    auto a = c.WaitFor("A", 10000);
    EXPECT_TRUE(a);
    EXPECT_EQ(a ? a->Get("10901") : "", "N");
    EXPECT_EQ(a ? a->Get("10902") : "", "-8001");
    EXPECT_TRUE(c.WaitClosed(10000));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(connected) << "OrderRelay did not listen on " << port;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(std::filesystem::exists(dir + "/CTALog/System"));
  std::filesystem::remove_all(dir);
}
