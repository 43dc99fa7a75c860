// Construction, settings, sending and taking messages.
#include <openssl/err.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "CConnectServerSocket.h"
#include "LinkTexts.h"
#include "LinkTrace.h"
#include "SslClient.h"
#include "platform/WakeSignal.h"
#include "protocol/WireConstants.h"

namespace kx::link {
namespace {

void CopyCut(char* dst, const char* src, size_t cap) {
  size_t n = src ? strnlen(src, cap - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

CConnectServerSocket::CConnectServerSocket(platform::Clock& clock) : CConnectServerSocket(clock, TestThreads{}) {}

CConnectServerSocket::CConnectServerSocket(platform::Clock& clock, TestThreads threads) : clock_(clock) {
  lastRecvMs_ = NowMs();
  lastSendMs_ = NowMs();
  StartThreads(threads.start);
}

void CConnectServerSocket::StartThreads(int count) {
  // A thread that does not start stops the ones that did, and the link is not made.
  try {
    if (count < 1) throw std::runtime_error("heartbeat thread did not start");
    heartbeatThread_.Start([this] { HeartbeatLoop(); }, "link-heartbeat");
    if (count < 2) throw std::runtime_error("send thread did not start");
    sendThread_.Start([this] { SendLoop(); }, "link-send");
    if (count < 3) throw std::runtime_error("receive thread did not start");
    receiveThread_.Start([this] { ReceiveLoop(); }, "link-receive");
  } catch (const std::exception& e) {
    TraceF("", "link not created: %s", e.what());
    StopThreads();
    throw;
  }
}

void CConnectServerSocket::StopThreads() {
  stopping_.store(true);
  heartbeatThread_.RequestStop();
  sendThread_.RequestStop();
  receiveThread_.RequestStop();
  sendWake_.Set();
  recvWake_.Set();
  sendThread_.Join();
  receiveThread_.Join();
  heartbeatThread_.Join();
}

CConnectServerSocket::~CConnectServerSocket() {
  // A login under way gives up at its next look at the flag; wait until it has left.
  cancel_.store(true, std::memory_order_release);
  while (busyCalls_.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // An orderly goodbye when a session is up; the socket is non-blocking then, so this
    // cannot hang.
    std::lock_guard<std::mutex> g(sslLock_);
    if (ssl_ && state_.load() >= kStateConnected) SSL_shutdown(ssl_);
  }
  CloseSocket();
  StopThreads();
  std::lock_guard<std::mutex> g(sslLock_);
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
}

void CConnectServerSocket::Init(const char* host, int port) {
  std::lock_guard<std::mutex> g(settingsLock_);
  CopyCut(host_, host, sizeof host_);
  port_ = port;
}

void CConnectServerSocket::Set(const char* sender, const char* target, int heartbeat, int scramble) {
  {
    std::lock_guard<std::mutex> g(settingsLock_);
    CopyCut(sender_, sender, sizeof sender_);
    CopyCut(target_, target, sizeof target_);
  }
  heartbeat_.store(heartbeat);
  scramble_.store(scramble);
}

void CConnectServerSocket::SetProxy(int type, const char* host, int port, int useAuth, const char* user,
                                    const char* password) {
  // Not under connectLock_: a login under way keeps its own copy, so this never waits for it.
  BusyCall busy(busyCalls_);
  std::lock_guard<std::mutex> g(settingsLock_);
  proxy_.SetProxy(type, host ? host : "", port, useAuth != 0, user ? user : "", password ? password : "");
}

bool CConnectServerSocket::BuildFrame(const char* msgType, const char* body, size_t bodyLen, char* out,
                                      size_t* len) {
  char sender[32], target[32];
  {
    std::lock_guard<std::mutex> g(settingsLock_);
    std::memcpy(sender, sender_, sizeof sender);
    std::memcpy(target, target_, sizeof target);
  }
  // The number is used up whether or not the frame can be queued.
  uint32_t seq = seq_.fetch_add(1) + 1;
  BuiltFrame b;
  if (!kx::link::BuildFrame(out, kFrameLimit, msgType, sender, target, seq, std::string_view(body, bodyLen),
                            platform::UtcNow(), &b))
    return false;
  if (scramble_.load()) kx::wire::Scramble(out + b.regionBegin, b.regionEnd - b.regionBegin);
  *len = b.length;
  return true;
}

CConnectServerSocket::Push CConnectServerSocket::BuildAndQueue(const char* msgType, const char* body,
                                                               size_t bodyLen, bool anyState) {
  char frame[kFrameLimit];
  size_t len = 0;
  bool closeNow = false;
  uint64_t gen = 0;
  {
    std::lock_guard<std::mutex> g(sendLock_);
    // Checked again under the lock a close takes, so nothing is queued after a close cleared
    // the queue (it would go out on the next connection).
    if (!anyState && State() <= kStateNotConnected && msgType[0] != 'A') return Push::kNotConnected;
    if (!BuildFrame(msgType, body, bodyLen, frame, &len)) return Push::kTooLong;
    switch (TryWriteNow(frame, len, &gen)) {
      case Direct::kWritten: return Push::kQueued;
      case Direct::kFailed: closeNow = true; break;
      case Direct::kNotTried:
        if (!sendQ_.Push(frame, len)) return Push::kFull;
        break;
    }
  }
  if (closeNow) {
    TraceF(UserId().c_str(), "send failed, closing");
    CloseConnection(gen);
    return Push::kQueued;  // lost with the connection, like every queued frame
  }
  sendWake_.Set();
  return Push::kQueued;
}

CConnectServerSocket::Direct CConnectServerSocket::TryWriteNow(const char* frame, size_t len, uint64_t* gen) {
  // With nothing waiting before it, a frame goes out on the caller's thread instead of waking
  // the send thread: order is kept because the queue is empty, nothing is in flight, and
  // frames are built under the send lock. Never waits for the SSL lock, and writes only on
  // a connection whose login was accepted.
  if (State() != kStateLoggedIn) return Direct::kNotTried;
  std::unique_lock<std::mutex> l(sslLock_, std::try_to_lock);
  if (!l.owns_lock() || !ssl_ || loggedInGen_ != generation_ || inflightLen_ >= 0 || sendQ_.Count() != 0)
    return Direct::kNotTried;
  *gen = generation_;
  std::memcpy(inflight_, frame, len);
  inflightLen_ = static_cast<long>(len);
  inflightGen_ = generation_;
  ERR_clear_error();
  int r = SSL_write(ssl_, inflight_, static_cast<int>(len));
  SslIo c = ClassifySsl(ssl_, r);
  if (c == SslIo::kDone) {
    inflightLen_ = -1;
    lastSendMs_.store(NowMs());
    return Direct::kWritten;
  }
  TakeSslError(nullptr);
  if (c == SslIo::kRetryRead || c == SslIo::kRetryWrite) {
    sendWake_.Set();  // the send thread retries the same bytes
    return Direct::kWritten;
  }
  inflightLen_ = -1;
  return Direct::kFailed;
}

int CConnectServerSocket::Send(const char* body, const char* msgType) {
  if (!body || !msgType) return kSendBadArgument;
  if (State() <= kStateNotConnected && msgType[0] != 'A') return kSendNotConnected;
  size_t n = strnlen(body, kFrameLimit + 1);
  if (n > kFrameLimit) return kSendTooLong;
  switch (BuildAndQueue(msgType, body, n, false)) {
    case Push::kQueued: return 0;
    case Push::kTooLong: return kSendTooLong;
    case Push::kNotConnected: return kSendNotConnected;
    default: return kSendQueueFull;
  }
}

int CConnectServerSocket::TakeMessage(char* out) {
  // A caller asking while nothing is queued reads what has already arrived itself rather
  // than wait for the receive thread to wake (never blocking on a lock another thread holds).
  if (recvQ_.Count() == 0) ReceiveOnce(0, true);
  std::lock_guard<std::mutex> g(recvTextLock_);
  std::memset(recvText_, 0, sizeof recvText_);
  long n = recvQ_.PopInto(recvText_, kRecvTextSize - 1);
  if (n < 0) return -1;
  if (n > static_cast<long>(kRecvTextSize - 1)) n = kRecvTextSize - 1;
  recvText_[n] = '\0';
  if (out) std::memcpy(out, recvText_, kRecvTextSize);
  return static_cast<int>(n);
}

void CConnectServerSocket::CloseSocket() { CloseConnection(kAnyGeneration); }

bool CConnectServerSocket::CloseConnection(uint64_t gen) {
  // Everything a connection leaves behind goes under the same locks as the close itself, so
  // a frame or bytes of the old connection never reach the next one.
  std::lock_guard<std::mutex> s(sendLock_);
  std::lock_guard<std::mutex> g(sslLock_);
  if (gen != kAnyGeneration && gen != generation_) return false;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  sock_.Close();
  ++generation_;
  connGen_.store(generation_, std::memory_order_release);
  loggedInGen_ = 0;
  inflightLen_ = -1;
  sendQ_.Clear();
  ring_.Clear();
  testPending_.store(0);
  SetState(kStateNotConnected);
  return true;
}

void CConnectServerSocket::SetNotify(int fd) {
  notifyFd_.store(fd < 0 ? -1 : fd);
  Notify();  // the waiter looks once at what is already there
}

void CConnectServerSocket::Notify() {
  int fd = notifyFd_.load();
  if (fd >= 0) platform::SignalWake(fd);
}

void CConnectServerSocket::SetState(int s) {
  if (state_.exchange(s, std::memory_order_acq_rel) != s) Notify();
}

void CConnectServerSocket::QueueReceived(const char* frame, size_t len) {
  // Signalled after the push, so a waiter that drains after waking never misses this one.
  if (recvQ_.Push(frame, len)) Notify();
}

std::string CConnectServerSocket::UserId() {
  std::lock_guard<std::mutex> g(settingsLock_);
  return userId_;
}

void CConnectServerSocket::ProtocolError(const char* what) {
  std::string id = UserId();
  Trace(id.c_str(), text::kBadFrame);
  TraceF(id.c_str(), "protocol error: %s", what);
  CloseConnection(cutGen_);  // the cutter holds receiveWork_, which guards cutGen_
}

}  // namespace kx::link
