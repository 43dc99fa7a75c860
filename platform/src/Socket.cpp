/*
 * Thin POSIX TCP helpers over raw descriptors: IPv4 name resolution, connecting with a deadline
 * and an optional cancel flag, listening, and sends and receives bounded by a caller's timeout.
 * Connects run non-blocking and poll for writability in slices so that a cancel request is
 * noticed. The socket is put back into blocking mode before it is returned. SendAll, RecvSome and
 * RecvExact turn their timeouts into poll waits through WaitFor and issue each call with
 * MSG_DONTWAIT, so a blocking-mode socket never stalls them. Time comes from TickCount in
 * milliseconds.
 */
#include "platform/Socket.h"
#include "platform/SocketExtras.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Clock.h"

namespace platform {

// Resets fd_ to -1 after closing, so a second Close cannot close a descriptor number the system
// has since reused.
void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Unlike Close, fd_ stays valid; shutting down both directions makes other threads' pending or
// later recv and send calls see end of stream or an error.
void Socket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Returns the byte count, 0 when the peer closed, kWouldBlock when nothing is queued, and kFailed
// for any other error; EINTR retries.
long RecvNow(int fd, void* buf, size_t len) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
  }
}

// A zero-byte send is reported as kWouldBlock, so a positive result always means progress;
// MSG_NOSIGNAL turns a write to a closed peer into EPIPE and kFailed instead of SIGPIPE.
long SendNow(int fd, const void* buf, size_t len) {
  for (;;) {
    ssize_t n = ::send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return kWouldBlock;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
  }
}

// Raw-descriptor forms for callers holding an int rather than a Socket; negative values are
// ignored.
void ShutdownFd(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Remaining time is recomputed from one fixed deadline on each pass, so EINTR restarts do not
// extend the wait; e.g. 500 ms interrupted at 300 ms polls again for 200. Any nonzero revents,
// including POLLERR or POLLHUP, returns true, so the following call must still be checked.
static bool WaitFor(int fd, short events, uint32_t timeoutMs) {
  uint64_t deadline = TickCount() + timeoutMs;
  for (;;) {
    pollfd p{fd, events, 0};
    uint64_t now = TickCount();
    // Once past the deadline this clamps to 0, so poll makes a final non-waiting check instead of
    // receiving a negative, infinite timeout.
    int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    int r = ::poll(&p, 1, left);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WaitReadable(int fd, uint32_t timeoutMs) { return WaitFor(fd, POLLIN, timeoutMs); }
bool WaitWritable(int fd, uint32_t timeoutMs) { return WaitFor(fd, POLLOUT, timeoutMs); }

// Read-modify-write of the status flags, so flags other than O_NONBLOCK are kept.
bool SetNonBlocking(int fd, bool on) {
  int fl = fcntl(fd, F_GETFL, 0);
  if (fl < 0) return false;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, fl) == 0;
}

bool SetNoDelay(int fd, bool on) {
  int v = on ? 1 : 0;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

// A dotted literal is parsed without any lookup; otherwise the first AF_INET result of getaddrinfo
// is used. The port is stored in network order.
static bool Resolve(const std::string& host, uint16_t port, sockaddr_in* out, std::string* err) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    if (err) *err = "cannot resolve " + host;
    return false;
  }
  // Only the first address is taken; further addresses for the host are never tried.
  out->sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

// Every failure returns an invalid Socket and sets err when it is non-null. Each cause has its own
// message: resolution, socket creation, an immediate connect error, cancel, timeout or an
// asynchronous error. A success is in blocking mode.
Socket ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs, std::string* err,
                  const std::atomic<bool>* cancel) {
  sockaddr_in sa{};
  if (!Resolve(host, port, &sa, err)) return Socket();
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    if (err) *err = std::strerror(errno);
    return Socket();
  }
  // Non-blocking, so connect returns EINPROGRESS at once and the wait can be bounded and
  // cancelled.
  SetNonBlocking(s.fd(), true);
  int r = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (r != 0 && errno != EINPROGRESS) {
    if (err) *err = std::strerror(errno);
    return Socket();
  }
  // r == 0 means the connection completed at once, so the wait is skipped.
  if (r != 0) {
    uint64_t deadline = TickCount() + timeoutMs;
    constexpr uint32_t kCancelSliceMs = 50;
    bool up = false;
    for (;;) {
      if (cancel && cancel->load()) {
        if (err) *err = "connect cancelled";
        return Socket();
      }
      uint64_t now = TickCount();
      if (now >= deadline) break;
      uint32_t left = static_cast<uint32_t>(deadline - now);
      // With a cancel flag, the wait is cut into polls of at most 50 ms so the flag is rechecked;
      // e.g. 180 ms left waits 50, 50, 50, then 30. Without a flag, the whole remainder goes into
      // one poll.
      if (WaitWritable(s.fd(), cancel && left > kCancelSliceMs ? kCancelSliceMs : left)) {
        up = true;
        break;
      }
    }
    if (!up) {
      if (err) *err = "connect timed out";
      return Socket();
    }
    // Writability only means the attempt ended; SO_ERROR tells success from failures such as a
    // refused connection.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      if (err) *err = std::strerror(soerr);
      return Socket();
    }
  }
  // Blocking again for ordinary callers; the timed helpers here pass MSG_DONTWAIT and do not
  // depend on the mode.
  SetNonBlocking(s.fd(), false);
  return s;
}

Socket ListenTcp(const std::string& addr, uint16_t port, int backlog, std::string* err) {
  sockaddr_in sa{};
  if (!Resolve(addr, port, &sa, err)) return Socket();
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Socket();
  int one = 1;
  // SO_REUSEADDR lets a restarted listener bind while old connections on the port sit in
  // TIME_WAIT.
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd(), backlog) != 0) {
    if (err) *err = std::strerror(errno);
    return Socket();
  }
  return s;
}

// Returns 0 if getsockname fails, otherwise the port in host order; with port 0 at bind time, this
// reads back the port the kernel chose.
uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// Sends everything within one overall deadline: partial sends advance p and len, and EAGAIN waits
// for writability with the time left. EPIPE or ECONNRESET is Closed; anything else, including a
// zero-byte send, is Error. E.g. 10000 bytes sent as 6000, then EAGAIN, then 4000 gives Ok.
IoResult SendAll(int fd, const void* data, size_t len, uint32_t timeoutMs) {
  const char* p = static_cast<const char*>(data);
  uint64_t deadline = TickCount() + timeoutMs;
  while (len > 0) {
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      uint64_t now = TickCount();
      // now >= deadline is tested first, because deadline - now would otherwise wrap to a huge
      // unsigned timeout.
      if (now >= deadline || !WaitWritable(fd, static_cast<uint32_t>(deadline - now))) return IoResult::Timeout;
      continue;
    }
    return (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? IoResult::Closed : IoResult::Error;
  }
  return IoResult::Ok;
}

// Does one wait, then one non-blocking read through the IoResult form of RecvNow, so got may be
// less than len. A zero len returns Ok without touching fd.
IoResult RecvSome(int fd, void* buf, size_t len, uint32_t timeoutMs, size_t* got) {
  *got = 0;
  if (len == 0) return IoResult::Ok;
  if (!WaitReadable(fd, timeoutMs)) return IoResult::Timeout;
  return RecvNow(fd, buf, len, got);
}

// Each RecvSome call gets only the time left before one shared deadline; e.g. 1000 ms with 600
// spent on the first chunk leaves 400. Any non-Ok result returns at once, with the bytes already
// read left in buf.
IoResult RecvExact(int fd, void* buf, size_t len, uint32_t timeoutMs) {
  char* p = static_cast<char*>(buf);
  uint64_t deadline = TickCount() + timeoutMs;
  while (len > 0) {
    uint64_t now = TickCount();
    if (now >= deadline) return IoResult::Timeout;
    size_t got = 0;
    IoResult r = RecvSome(fd, p, len, static_cast<uint32_t>(deadline - now), &got);
    if (r != IoResult::Ok) return r;
    p += got;
    len -= got;
  }
  return IoResult::Ok;
}

}  // namespace platform
