#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kx::mailer::testing {

namespace {
using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* outFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  *outFd = fds[0];
  return pid;
}

// Reads what is available within ms; false at end of output.
bool ReadSome(int fd, std::string* into, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into->append(buf, static_cast<size_t>(n));
  return true;
}

bool WaitExit(pid_t pid, int ms, int* status) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid || r < 0) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

bool PeerProcess::Start(const std::vector<std::string>& argv, uint32_t timeoutMs) {
  Stop();
  pid_ = Spawn(argv, {}, &out_);
  if (pid_ < 0) return false;
  std::string text;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    size_t at = text.find("PORT ");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 5));
      return port_ != 0;
    }
    if (!ReadSome(out_, &text, 50)) break;
  }
  Stop();
  return false;
}

void PeerProcess::Stop() {
  if (pid_ > 0) {
    int status = 0;
    ::kill(pid_, SIGTERM);
    if (!WaitExit(pid_, 1000, &status)) {
      ::kill(pid_, SIGKILL);
      WaitExit(pid_, 5000, &status);
    }
    pid_ = -1;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
  port_ = 0;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, uint32_t timeoutMs) {
  RunResult r;
  int out = -1;
  pid_t pid = Spawn(argv, env, &out);
  if (pid < 0) return r;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  while (open && Clock::now() < end) open = ReadSome(out, &r.output, 50);
  int status = 0;
  int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
  if (WaitExit(pid, left > 0 ? left : 0, &status)) {
    r.finished = true;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid, SIGKILL);
    WaitExit(pid, 5000, &status);
  }
  ::close(out);
  return r;
}

}  // namespace kx::mailer::testing
