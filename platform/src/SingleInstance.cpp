#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/WakeSignal.h"

namespace platform {

namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "ok\n";

// The socket lives in the abstract namespace under a name derived from the lock file's real
// path: no file to leave behind after a crash, and no limit from the length of the folder.
sockaddr_un AddressFor(const std::string& lockPath, socklen_t* len) {
  char* real = realpath(lockPath.c_str(), nullptr);
  std::string key = real ? real : lockPath;
  free(real);
  uint64_t h = 1469598103934665603ull;  // FNV-1a: stable across builds and processes
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  char name[64];
  const int n = std::snprintf(name, sizeof name, "kx-single-%016llx", static_cast<unsigned long long>(h));
  std::memcpy(a.sun_path + 1, name, static_cast<size_t>(n));  // sun_path[0] = 0: abstract
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  return a;
}

bool WaitFd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SingleInstance::~SingleInstance() {
  StopListening();
  if (lockFd_ >= 0) ::close(lockFd_);  // closing the descriptor gives up the lock
}

void SingleInstance::StopListening() {
  if (thread_.Running()) {
    thread_.RequestStop();
    SignalWake(stopFd_);
    thread_.Join();
  }
  // The socket stays bound (and later starts keep connecting) until it is closed here; they
  // then get no answer and give up after their time-out.
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) CloseWakeSignal(stopFd_);
  listenFd_ = stopFd_ = -1;
}

SingleInstance::Claim SingleInstance::Take(const std::string& lockPath, std::string* err) {
  lockPath_ = lockPath;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = Why(lockPath.c_str());
    return kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (err) *err = Why("lock");
    ::close(fd);
    return held ? kOther : kFailed;
  }
  lockFd_ = fd;
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t w = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return kFirst;
}

bool SingleInstance::Listen(std::function<void()> onRaise, std::string* err) {
  if (lockFd_ < 0 || listenFd_ >= 0) return false;
  socklen_t len;
  sockaddr_un a = AddressFor(lockPath_, &len);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (err) *err = Why("socket");
    return false;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0) {
    if (err) *err = Why("bind");
    ::close(fd);
    return false;
  }
  stopFd_ = NewWakeSignal();
  if (stopFd_ < 0) {
    if (err) *err = Why("eventfd");
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  onRaise_ = std::move(onRaise);
  thread_.Start([this] { Serve(); }, "single-instance");
  return true;
}

void SingleInstance::Serve() {
  while (!thread_.Stopping()) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more can be served; the program itself goes on
    }
    if (p[1].revents) continue;  // the stop request; the loop condition ends it
    const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // One short request per connection; a caller that says nothing within a second is dropped.
    char buf[16] = {};
    size_t got = 0;
    while (got < sizeof kRequest - 1 && WaitFd(c, POLLIN, 1000)) {
      const ssize_t n = ::recv(c, buf + got, sizeof buf - 1 - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got >= sizeof kRequest - 1 && std::memcmp(buf, kRequest, sizeof kRequest - 1) == 0) {
      ++raises_;
      if (onRaise_) onRaise_();
      [[maybe_unused]] ssize_t w = ::send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    }
    ::close(c);
  }
}

bool SingleInstance::AskToRaise(const std::string& lockPath, uint32_t timeoutMs) {
  socklen_t len;
  sockaddr_un a = AddressFor(lockPath, &len);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
      char buf[8] = {};
      const bool answered = WaitFd(fd, POLLIN, 2000) && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
                            std::memcmp(buf, kAnswer, sizeof kAnswer - 1) == 0;
      ::close(fd);
      if (answered) return true;
    } else {
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace platform
