// One connection as the connection set sees it: opened, given frames, taken frames from, logged
// in, closed. The real one is a TCP connection with its own threads (ChannelSocket.h); tests
// put an in-process one in its place, so the login, retry and reconnect rules of the set run
// without sockets on a clock they move.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::channel {

enum SocketState : int { kStateNone = 0, kStateConnecting = 1, kStateConnected = 2, kStateLoggedIn = 3 };

// Proxy settings of one opening (tunnel::ProxyType numbers; 0 none).
struct ProxySettings {
  int type = 0;
  std::string host;
  int port = 0;
  bool auth = false;
  std::string user;
  std::string password;
};

class QuoteLink {
 public:
  virtual ~QuoteLink() = default;

  // 1 quotation, 2 history, 3 option, 4 test (printed as "flag:%d").
  virtual int id() const = 0;
  // 0 not connected, 1 connecting, 2 connected, 3 logged in.
  virtual int State() const = 0;

  // Closes what was open, then connects to addr:port (dotted IPv4; through the proxy when
  // proxy.type is set). 1 connected (state 2), 0 failed (state 0). A close while it runs wins.
  virtual int ConnectServer(const std::string& addr, int port, const ProxySettings& proxy) = 0;
  // Queues a copy of one frame for the current connection. False (nothing queued) in state 0
  // or 1, for an empty frame or one longer than 32,768 bytes, and with loggedInOnly in state 2.
  // *gen (when given) gets the generation of the connection the frame was queued for; the frame
  // goes out on that connection or not at all.
  virtual bool SendData(const uint8_t* frame, size_t length, uint64_t* gen = nullptr, bool loggedInOnly = false) = 0;
  // State 2 -> 3, only while the connection of generation gen is still the current one.
  virtual bool SetLogin(uint64_t gen) = 0;

  // Oldest received frame copied into out (at most cap bytes), *length its whole length; false
  // when none is queued.
  virtual bool TakeInto(uint8_t* out, size_t cap, size_t* length) = 0;
  // Oldest received frame, waiting up to timeoutMs; returns early (false) on WakeWaiters or a close.
  virtual bool WaitFrame(std::string* out, uint32_t timeoutMs) = 0;
  virtual void WakeWaiters() = 0;
  // Waits up to timeoutMs until a received frame is queued, without taking it.
  virtual bool WaitReceived(uint32_t timeoutMs) = 0;

  // State 0, queues emptied, the connection closed (a connect under way gives up).
  virtual void CloseSocket() = 0;
  // Closes and stops the connection's threads.
  virtual void Release() = 0;

  virtual bool threadsRunning() const = 0;
  virtual int64_t lastRecvTime() const = 0;
  virtual size_t recvQueueSize() const = 0;
  virtual std::string localAddress() = 0;
  virtual std::string serverAddress() = 0;

  // Send tracing after a failed login: the next 100 sends are logged.
  virtual void StartTrace() = 0;
  virtual void StopTrace() = 0;
  virtual bool TraceOne() = 0;

  // Silence before the connection is dropped; proxy tunnel time-out.
  virtual void SetIdleLimitMs(uint32_t ms) = 0;
  virtual void SetTunnelTimeoutMs(uint32_t ms) = 0;
};

}  // namespace kx::channel
