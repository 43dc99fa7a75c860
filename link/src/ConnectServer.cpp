// Connecting, the SSL handshake and the login exchange.
#include <openssl/err.h>

#include <cerrno>
#include <cstring>

#include "CConnectServerSocket.h"
#include "LinkTexts.h"
#include "LinkTrace.h"
#include "LoginRules.h"
#include "SslClient.h"
#include "platform/NetAdapters.h"
#include "protocol/WireConstants.h"

namespace kx::link {
namespace {
constexpr uint32_t kHandshakeMs = 10000;   // whole handshake
constexpr uint32_t kLoginWriteMs = 5000;   // writing the login frame
constexpr uint32_t kLoginPollMs = 10;      // longest wait of one login-wait pass
constexpr uint32_t kCancelSliceMs = 50;    // longest wait between looks at the cancel flag

// Caps one wait at 50 ms so loops look at the cancel flag often: 120 ms left gives 50, 30 gives
// 30.
uint32_t Slice(uint32_t left) { return left < kCancelSliceMs ? left : kCancelSliceMs; }

}  // namespace

// Holds connectLock_ for the whole login so two logins on one link never interleave; records tag
// 10001 as the user id, installs a fresh SSL context, then calls SslConnectServer, a second time
// only after kLoginConnectFailed and when not cancelled.
int CConnectServerSocket::ConnectServer(const char* body) {
  BusyCall busy(busyCalls_);  // first, so it is the last thing released
  // A cancel set by the destructor is checked before waiting for connectLock_, so a late caller
  // starts no login.
  if (Cancelled()) return kLoginConnectFailed;
  std::lock_guard<std::mutex> g(connectLock_);
  // A null body becomes empty; strnlen stops at kFrameLimit bytes, so a longer body is cut there.
  std::string b(body ? body : "", body ? strnlen(body, kFrameLimit) : 0);
  bool hostSet;
  {
    std::lock_guard<std::mutex> s(settingsLock_);
    std::string_view id = FieldValue(b, "10001");
    // Keeps at most 31 bytes so the NUL fits; an n of 0 leaves an empty id.
    size_t n = id.size() < sizeof userId_ - 1 ? id.size() : sizeof userId_ - 1;
    if (n) std::memcpy(userId_, id.data(), n);
    userId_[n] = '\0';
    hostSet = host_[0] != '\0';
  }
  std::string id = UserId();
  Trace(id.c_str(), "ConnectServer[1]");
  // The id is stored before this check, so even this failure is traced under the caller's id.
  if (!hostSet) return kLoginNoHost;
  {
    std::string err;
    SSL_CTX* ctx = NewClientContext(&err);
    if (!ctx) {
      TraceF(id.c_str(), "ConnectServer[2] %s", err.c_str());
      return kLoginConnectFailed;
    }
    // Sessions hold their own reference to the context, so freeing the old one is safe.
    std::lock_guard<std::mutex> s(sslLock_);
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = ctx;
  }
  Trace(id.c_str(), "ConnectServer[3]");
  int r = SslConnectServer(b);
  Trace(id.c_str(), "ConnectServer[4]");
  // A refusal or time-out is returned as it is; only a connection failure earns the second
  // attempt.
  if (r == kLoginConnectFailed && !Cancelled()) {
    r = SslConnectServer(b);
    Trace(id.c_str(), "ConnectServer[5]");
  }
  return r;
}

// Closes any earlier connection, copies the settings under settingsLock_, connects through the
// proxy copy, installs the socket as a new generation, handshakes, builds and writes the login
// frame, then waits for the answer. Every failure after the socket is installed closes only that
// generation.
int CConnectServerSocket::SslConnectServer(const std::string& callerBody) {
  std::string id = UserId();
  CloseSocket();
  SetState(kStateConnecting);
  std::string host;
  int port;
  kx::tunnel::CProxySocket proxy;
  {
    std::lock_guard<std::mutex> s(settingsLock_);
    host = host_;
    port = port_;
    proxy = proxy_;
  }
  // The copy watches cancel_, so a destructor can break off a slow proxy or TCP connect.
  proxy.SetCancelFlag(&cancel_);
  platform::Socket s;
  std::string why;
  int tr = proxy.Connect(host, port, &s, &why);
  if (tr != kx::tunnel::kTunnelOk) {
    SetState(kStateNotConnected);
    TraceF(id.c_str(), "SSLConnectServer[1] %s-%d %s", host.c_str(), port, why.c_str());
    return kLoginConnectFailed;
  }
  uint64_t gen;
  {
    std::lock_guard<std::mutex> l(sslLock_);
    sock_ = std::move(s);
    // The generation is bumped in the same locked step as the socket swap, so a thread holding the
    // previous generation cannot close this connection.
    gen = ++generation_;
    connGen_.store(gen, std::memory_order_release);
    SetState(kStateConnected);
  }
  TraceF(id.c_str(), "%s-%d", host.c_str(), port);
  if (Handshake(&why) != 0) {
    CloseConnection(gen);
    return kLoginConnectFailed;
  }

  platform::AdapterInfo adapter = platform::PrimaryAdapter();
  std::string body = callerBody;
  // Adds the login's own tags from the heartbeat and the primary adapter's address and MAC; the
  // result must still fit under kFrameLimit or BuildFrame fails below.
  ExtendLoginBody(&body, heartbeat_.load(), adapter.ipv4, adapter.mac, kFrameLimit);
  char frame[kFrameLimit];
  size_t len = 0;
  bool built;
  {
    // Framing takes a sequence number, so it runs under sendLock_ like every other frame.
    std::lock_guard<std::mutex> l(sendLock_);
    built = BuildFrame("10100", body.data(), body.size(), frame, &len);
  }
  if (!built) {
    TraceF(id.c_str(), "SSLConnectServer[6] login body too long");
    CloseConnection(gen);
    return kLoginConnectFailed;
  }
  if (WriteLoginFrame(frame, len) != 0) {
    TraceF(id.c_str(), "SSLConnectServer[7] login could not be sent");
    CloseConnection(gen);
    return kLoginConnectFailed;
  }
  lastSendMs_.store(NowMs());
  // LoginWaitSeconds reads the wait from the extended body.
  return WaitLoginAnswer(static_cast<uint32_t>(LoginWaitSeconds(body)), gen);
}

// Runs SSL_connect on the non-blocking socket under sslLock_, waiting in 50 ms slices until it is
// done, cancelled or 10 s have passed; one early close by the server gets a fresh SSL object and
// another try. Returns 0, or -1 with *why set, and the caller closes the connection.
int CConnectServerSocket::Handshake(std::string* why) {
  std::string id = UserId();
  std::lock_guard<std::mutex> l(sslLock_);
  int fd = sock_.fd();
  platform::SetNonBlocking(fd, true);
  platform::SetNoDelay(fd, true);
  // The deadline uses the platform tick count, not clock_, so a test clock does not change it.
  uint64_t deadline = platform::TickCount() + kHandshakeMs;
  bool retried = false;
  Trace(id.c_str(), "SSLConnectServer[2]");
  ssl_ = SSL_new(ctx_);
  if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
    TakeSslError(why);
    return -1;
  }
  Trace(id.c_str(), "SSLConnectServer[3]");
  for (;;) {
    if (Cancelled()) {
      *why = "cancelled";
      return -1;
    }
    // Clearing the error queue first lets SSL_get_error and TakeSslError see only this call's
    // errors.
    ERR_clear_error();
    int r = SSL_connect(ssl_);
    int sslErr = SSL_get_error(ssl_, r);
    SslIo c = r == 1 ? SslIo::kDone : ClassifySsl(ssl_, r);
    uint64_t now = platform::TickCount();
    // left is 0 once the deadline passes, which sends a retry down the failure path below.
    uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
    if (c == SslIo::kDone) break;
    // Short slices, so a cancel is seen; a slice that ends empty simply tries again.
    if (c == SslIo::kRetryRead && left) {
      platform::WaitReadable(fd, Slice(left));
      continue;
    }
    if (c == SslIo::kRetryWrite && left) {
      platform::WaitWritable(fd, Slice(left));
      continue;
    }
    int sysErr = errno;
    std::string text;
    unsigned long code = TakeSslError(&text);
    if (c == SslIo::kClosed && !retried) {
      // The server closed the SSL connection before it was up; try once more.
      Trace(id.c_str(), text::kHandshakeAgain);
      retried = true;
      SSL_free(ssl_);
      ssl_ = SSL_new(ctx_);
      if (ssl_ && SSL_set_fd(ssl_, fd) == 1) continue;
    }
    if (retried) Trace(id.c_str(), text::kHandshakeFailed);
    TraceF(id.c_str(), "iRet[%d][iSSLError][%d][TmpLastError][%d][TmpERR_get][%lu][TmpERR_Buff][%s]", r, sslErr,
           sysErr, code, text.c_str());
    *why = left ? text : "handshake timed out";
    return -1;
  }
  Trace(id.c_str(), "SSLConnectServer[4]");
  Trace(id.c_str(), "SSLConnectServer[5]");
  return 0;
}

// Writes the login frame directly rather than through the send queue, passing the same buffer and
// length on every retry as SSL_write requires; gives up after 5 s, on cancel, or on a hard error.
int CConnectServerSocket::WriteLoginFrame(const char* frame, size_t len) {
  std::lock_guard<std::mutex> l(sslLock_);
  uint64_t deadline = platform::TickCount() + kLoginWriteMs;
  for (;;) {
    if (!ssl_ || Cancelled()) return -1;
    ERR_clear_error();
    int r = SSL_write(ssl_, frame, static_cast<int>(len));
    SslIo c = ClassifySsl(ssl_, r);
    if (c == SslIo::kDone) return 0;
    uint64_t now = platform::TickCount();
    if (now >= deadline) return -1;
    uint32_t left = static_cast<uint32_t>(deadline - now);
    if (c == SslIo::kRetryWrite) {
      platform::WaitWritable(sock_.fd(), Slice(left));
      continue;
    }
    if (c == SslIo::kRetryRead) {
      // SSL may need to read before a write can go on.
      platform::WaitReadable(sock_.fd(), Slice(left));
      continue;
    }
    TakeSslError(nullptr);
    return -1;
  }
}

// Polls the new connection until the login answer is cut, time runs out, the generation changes, a
// read fails or cancel is set. Reads into the ring under receiveWork_ then sslLock_, and cuts
// frames in login mode, where other frames are dropped.
int CConnectServerSocket::WaitLoginAnswer(uint32_t waitSeconds, uint64_t gen) {
  std::string id = UserId();
  uint64_t start = NowMs();
  for (;;) {
    if (Cancelled()) {
      CloseConnection(gen);
      return kLoginConnectFailed;
    }
    // Whole seconds are compared with >, so with 10 the wait ends only at 11,000 ms: 10,999 ms
    // gives 10, not more than 10.
    if ((NowMs() - start) / 1000 > waitSeconds) {
      TraceF(id.c_str(), "SSLConnectServer[11] no login answer within %u s", waitSeconds);
      CloseConnection(gen);
      return kLoginTimedOut;
    }
    int fd;
    bool pending;
    {
      std::lock_guard<std::mutex> l(sslLock_);
      // The generation changed, so this attempt's connection is already gone and nothing here
      // closes it.
      if (!ssl_ || generation_ != gen) return kLoginConnectFailed;
      fd = sock_.fd();
      // SSL_has_pending covers bytes already decrypted, which a readiness wait on the socket would
      // not show.
      pending = SSL_has_pending(ssl_) == 1;
    }
    // A quiet 10 ms pass loops back to the cancel and time-out checks.
    if (!pending && !platform::WaitReadable(fd, kLoginPollMs)) continue;
    // Taken before sslLock_, the same order the receive thread uses, so the ring and work areas
    // are this loop's alone meanwhile.
    std::lock_guard<std::mutex> work(receiveWork_);
    cutGen_ = gen;
    SslIo c;
    {
      std::lock_guard<std::mutex> l(sslLock_);
      if (!ssl_ || generation_ != gen) return kLoginConnectFailed;
      // Reading no more than the ring can take means Write cannot fail; a full ring gives room 0,
      // treated as a failure that closes the connection.
      size_t room = ring_.Free();
      if (room > kReadChunk) room = kReadChunk;
      ERR_clear_error();
      int n = room ? SSL_read(ssl_, readBuf_, static_cast<int>(room)) : 0;
      c = room ? ClassifySsl(ssl_, n) : SslIo::kFailed;
      if (c == SslIo::kDone) ring_.Write(readBuf_, static_cast<size_t>(n));
      else TakeSslError(nullptr);
    }
    if (c == SslIo::kRetryRead || c == SslIo::kRetryWrite) continue;
    if (c != SslIo::kDone) {
      Trace(id.c_str(), "SSLConnectServer[10]");
      CloseConnection(gen);
      return kLoginConnectFailed;
    }
    int answer = 0;
    switch (CutFrames(true, &answer)) {
      case CutOutcome::kAnswered:
        // A refusal closes the connection and returns the code CutFrames gave.
        if (answer != 0) {
          CloseConnection(gen);
          return answer;
        }
        {
          // From here the threads may write and read this connection, and only this one.
          std::lock_guard<std::mutex> l(sslLock_);
          // A close between the cut and here leaves the accepted login on a dead connection.
          if (generation_ != gen) return kLoginConnectFailed;
          loggedInGen_ = gen;
        }
        // Only now may the threads use this connection; the wakes start them without waiting for
        // their next pass.
        sendWake_.Set();
        recvWake_.Set();
        return 0;
      // CutFrames has already traced and closed on a protocol error.
      case CutOutcome::kError: return kLoginConnectFailed;
      default: break;
    }
  }
}

}  // namespace kx::link
