// The platform calls the relay's client side stands on: non-blocking transfers, a poller whose
// failures are not time-outs, stop signals through a pipe, and a console line read without echo.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Poller.h"
#include "platform/Socket.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"

using namespace platform;

TEST(PlatformNow, ShouldReportPartialSendsWouldBlockAndPeerClose) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  char buf[64];
  EXPECT_EQ(RecvNow(sv[0], buf, sizeof buf), kWouldBlock);
  // Fill the pair: the socket takes what fits, then nothing.
  std::string big(1 << 20, 'x');
  long total = 0, n;
  while ((n = SendNow(sv[1], big.data(), big.size())) > 0) total += n;
  EXPECT_EQ(n, kWouldBlock);
  EXPECT_GT(total, 0);
  EXPECT_LT(total, static_cast<long>(big.size()));
  CloseFd(sv[1]);
  long got = 0;
  while ((n = RecvNow(sv[0], buf, sizeof buf)) > 0) got += n;
  EXPECT_EQ(got, total);
  EXPECT_EQ(n, 0);  // the peer closed
  EXPECT_EQ(SendNow(sv[0], "x", 1), kFailed);  // and sending to it fails without SIGPIPE
  CloseFd(sv[0]);
}

TEST(PlatformPoller, ShouldReportABrokenPortAsAFailureNotATimeOut) {
  Poller p;
  ASSERT_TRUE(p.ok());
  PollEvent ev[4];
  EXPECT_EQ(p.Wait(ev, 4, 0), 0);  // a real time-out
  EXPECT_FALSE(p.Rearm(12345, 1, Poller::kRead));  // never added
  // Put a descriptor that is not a poller where the port's own one is.
  int other = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(dup2(other, p.handle()), p.handle());
  close(other);
  errno = 0;
  EXPECT_EQ(p.Wait(ev, 4, 10), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(PlatformStopSignals, ShouldDeliverASignalToTheWaitingLoopThroughThePipe) {
  StopSignals stop;
  ASSERT_TRUE(stop.Install({SIGUSR1, SIGUSR2}));
  StopSignals second;
  EXPECT_FALSE(second.Install({SIGUSR1}));  // one per process
  EXPECT_EQ(stop.Wait(20), 0);
  // Raised before the wait: not lost.
  ASSERT_EQ(raise(SIGUSR2), 0);
  EXPECT_EQ(stop.Wait(1000), SIGUSR2);
  // From another thread while the loop waits, many times over: the handler takes no lock, so
  // a burst cannot wedge it.
  std::thread t([] {
    for (int i = 0; i < 200; ++i) kill(getpid(), SIGUSR1);
  });
  EXPECT_EQ(stop.Wait(5000), SIGUSR1);
  t.join();
  while (stop.Wait(100) != 0) {}  // take every late one before the default handling is back
}

TEST(PlatformTerminal, ShouldReadASecretWithoutEchoAndPutTheSettingsBack) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  std::string line;
  bool ok = false;
  std::thread reader([&] { ok = ReadLineQuietly(slave, &line); });
  // Type only once the echo is off, as a person would after the prompt.
  bool quiet = false;
  for (int i = 0; i < 500 && !quiet; ++i) {
    termios now{};
    tcgetattr(slave, &now);
    quiet = !(now.c_lflag & ECHO);
    if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(quiet);
  ASSERT_EQ(write(master, "s3cret\n", 7), 7);
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "s3cret");
  // What the terminal showed: the line end at most, never the secret.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char shown[256];
  ssize_t n = read(master, shown, sizeof shown);
  std::string echo = n > 0 ? std::string(shown, static_cast<size_t>(n)) : std::string();
  EXPECT_EQ(echo.find("s3cret"), std::string::npos) << echo;
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  close(slave);
  close(master);
  // From a pipe the line is read as it is.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "abc\r\nrest", 9), 9);
  close(p[1]);
  EXPECT_TRUE(ReadLineQuietly(p[0], &line));
  EXPECT_EQ(line, "abc");
  EXPECT_TRUE(ReadLineQuietly(p[0], &line));
  EXPECT_EQ(line, "rest");
  EXPECT_FALSE(ReadLineQuietly(p[0], &line));
  close(p[0]);
}
