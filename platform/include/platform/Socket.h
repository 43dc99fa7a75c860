// TCP sockets with bounded waits, as the blocking/select-based Winsock code expects them.
// Every call that can wait takes a time-out in milliseconds; none waits forever.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An owned socket descriptor; closed exactly once.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& o) noexcept : fd_(o.Release()) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) { Close(); fd_ = o.Release(); }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { int f = fd_; fd_ = -1; return f; }
  void Close();
  // shutdown(SHUT_RDWR) without closing: wakes any thread blocked on this descriptor.
  void Shutdown();

 private:
  int fd_ = -1;
};

enum class IoResult { Ok, Timeout, Closed, Error };

// Resolves host (name or dotted address, IPv4) and connects within timeoutMs.
// Returns an invalid Socket on failure; *err gets a short reason when given. When cancel is
// given, the wait for the connection gives up within about 50 ms of it turning true.
Socket ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs, std::string* err = nullptr,
                  const std::atomic<bool>* cancel = nullptr);

// Listening socket on addr ("0.0.0.0", "127.0.0.1", ...) and port (0 = any); SO_REUSEADDR set.
Socket ListenTcp(const std::string& addr, uint16_t port, int backlog, std::string* err = nullptr);
// Port a bound socket actually got.
uint16_t LocalPort(int fd);

// Sends all len bytes or fails; the whole call is bounded by timeoutMs.
IoResult SendAll(int fd, const void* data, size_t len, uint32_t timeoutMs);
// Receives at most len bytes (at least one) within timeoutMs; *got is the count.
IoResult RecvSome(int fd, void* buf, size_t len, uint32_t timeoutMs, size_t* got);
// Receives exactly len bytes within timeoutMs (for replies of known size).
IoResult RecvExact(int fd, void* buf, size_t len, uint32_t timeoutMs);
// Waits until readable (true) or time-out/error (false).
bool WaitReadable(int fd, uint32_t timeoutMs);
bool WaitWritable(int fd, uint32_t timeoutMs);

// Non-blocking transfers of a descriptor that a poller watches (an overlapped WSARecv/WSASend
// that completes at once or reports WSA_IO_PENDING). EINTR is retried inside.
// RecvNow: bytes received (> 0), 0 when the peer closed, kWouldBlock when nothing is there yet,
// kFailed on an error (errno kept).
// SendNow: bytes the socket took (1..len, possibly fewer than len), kWouldBlock when it took
// none, kFailed on an error (errno kept). Never raises SIGPIPE.
inline constexpr long kWouldBlock = -1;
inline constexpr long kFailed = -2;
long RecvNow(int fd, void* buf, size_t len);
long SendNow(int fd, const void* buf, size_t len);
// shutdown(SD_BOTH) and closesocket of a raw descriptor owned elsewhere.
void ShutdownFd(int fd);
void CloseFd(int fd);

bool SetNonBlocking(int fd, bool on);
bool SetNoDelay(int fd, bool on);

}  // namespace platform
