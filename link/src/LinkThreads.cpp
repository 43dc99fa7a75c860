// The three threads of a link and the cutting of received frames.
#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "CConnectServerSocket.h"
#include "LinkTexts.h"
#include "LinkTrace.h"
#include "LoginRules.h"
#include "PollingMode.h"
#include "SslClient.h"
#include "protocol/WireConstants.h"

namespace kx::link {
namespace {

std::atomic<PollingMode> g_mode{PollingMode::kWakeOnWork};

constexpr uint32_t kSendPeriodMs = 1;
constexpr uint32_t kReceivePeriodMs = 10;
constexpr uint32_t kHeartbeatPeriodMs = 20;
constexpr uint64_t kSilenceCloseSeconds = 10;

}  // namespace

void SetPollingModeForBenchmark(PollingMode mode) { g_mode.store(mode); }
PollingMode CurrentPollingMode() { return g_mode.load(); }

CConnectServerSocket::CutOutcome CConnectServerSocket::CutFrames(bool loginWait, int* answer) {
  for (;;) {
    size_t buffered = ring_.Buffered();
    if (buffered == 0) return CutOutcome::kIdle;
    size_t n = ring_.Peek(cutBuf_, std::min(buffered, kFrameLimit));
    CutInfo info;
    CutResult r = CutFrame(cutBuf_, n, &info);
    if (r == CutResult::kNeedMore && info.length && info.skip + info.length > n &&
        buffered >= info.skip + info.length) {
      // A frame longer than the first look: take all of it.
      n = ring_.Peek(cutBuf_, info.skip + info.length);
      r = CutFrame(cutBuf_, n, &info);
    }
    if (r == CutResult::kError) {
      ProtocolError(info.error);
      return CutOutcome::kError;
    }
    if (info.skip) TraceF(UserId().c_str(), "skipped %zu bytes before a frame", info.skip);
    if (r == CutResult::kNeedMore) {
      ring_.Consume(info.skip);
      return CutOutcome::kIdle;
    }
    char* f = cutBuf_ + info.skip;
    size_t len = info.length;
    ring_.Consume(info.skip + len);
    if (scramble_.load()) kx::wire::Unscramble(f + info.regionBegin, info.trailerSoh - info.regionBegin);
    if (!ChecksumMatches(f, info)) {
      ProtocolError("bad checksum");
      return CutOutcome::kError;
    }
    f[len] = '\0';
    if (len >= kFrameLimit) {
      TraceF(UserId().c_str(), "dropped a frame of %zu bytes", len);
      continue;
    }
    if (!loginWait) {
      QueueReceived(f, len);
      continue;
    }
    if (std::strcmp(info.msgType, "A") != 0) continue;  // nothing else counts before the login answer
    QueueReceived(f, len);
    std::string_view fields(f, len);
    std::string id = UserId();
    std::string host;
    int port;
    {
      std::lock_guard<std::mutex> s(settingsLock_);
      host = host_;
      port = port_;
    }
    if (!FieldValue(fields, "10901").empty() && FieldValue(fields, "10901")[0] == 'Y') {
      lastRecvMs_.store(NowMs());
      testPending_.store(0);
      SetState(kStateLoggedIn);
      recvWake_.Set();
      sendWake_.Set();
      TraceF(id.c_str(), text::kLoggedIn, host.c_str(), port);
      *answer = 0;
      return CutOutcome::kAnswered;
    }
    bool present = false;
    std::string_view code = FieldValue(fields, "10902", &present);
    *answer = RefusalCode(code, present);
    std::string reason(FieldValue(fields, "10903"));
    TraceF(id.c_str(), text::kLoginFailed, *answer, reason.c_str());
    return CutOutcome::kAnswered;
  }
}

// ---- send thread -------------------------------------------------------------------------

void CConnectServerSocket::SendLoop() {
  while (!stopping_.load()) {
    if (g_mode.load() == PollingMode::kLiteralSleeps) sendThread_.WaitStop(kSendPeriodMs);
    else sendWake_.Wait(kSendPeriodMs);
    if (stopping_.load()) break;
    if (State() == kStateLoggedIn) SendCycle();
  }
}

void CConnectServerSocket::SendCycle() {
  for (int i = 0; i < kPerWakeLimit; ++i) {
    if (State() != kStateLoggedIn) return;
    std::unique_lock<std::mutex> l(sslLock_);
    if (!ssl_) return;
    if (inflightLen_ >= 0 && inflightGen_ != generation_) inflightLen_ = -1;  // from a closed session
    if (inflightLen_ < 0) {
      // Popped under the SSL lock, so a frame written at once by a caller cannot overtake it.
      long n = sendQ_.PopInto(inflight_, sizeof inflight_);
      if (n < 0) return;
      if (n == 0) continue;  // nothing to write; never retried
      inflightLen_ = n;
      inflightGen_ = generation_;
    }
    ERR_clear_error();
    int r = SSL_write(ssl_, inflight_, static_cast<int>(inflightLen_));
    SslIo c = ClassifySsl(ssl_, r);
    if (c == SslIo::kDone) {
      inflightLen_ = -1;
      l.unlock();
      lastSendMs_.store(NowMs());
      continue;
    }
    TakeSslError(nullptr);
    if (c == SslIo::kRetryRead || c == SslIo::kRetryWrite) {
      // Same bytes next time; wait briefly for room so the retry is not a spin.
      int fd = sock_.fd();
      l.unlock();
      platform::WaitWritable(fd, kSendPeriodMs);
      return;
    }
    inflightLen_ = -1;
    l.unlock();
    TraceF(UserId().c_str(), "send failed, closing");
    CloseSocket();
    return;
  }
  sendWake_.Set();  // more may be waiting: come back at once
}

// ---- receive thread ----------------------------------------------------------------------

void CConnectServerSocket::ReceiveLoop() {
  while (!stopping_.load()) {
    bool wake = g_mode.load() == PollingMode::kWakeOnWork;
    if (State() != kStateLoggedIn) {
      if (wake) recvWake_.Wait(kReceivePeriodMs);
      else receiveThread_.WaitStop(kReceivePeriodMs);
      continue;
    }
    if (!wake) receiveThread_.WaitStop(kReceivePeriodMs);
    if (stopping_.load()) break;
    ReceiveCycle(wake);
  }
}

void CConnectServerSocket::ReceiveCycle(bool mayWait) {
  for (int i = 0; i < kPerWakeLimit; ++i) {
    // The first pass of a cycle may wait the whole period: data wakes it at once.
    if (ReceiveOnce((mayWait && i == 0) ? kReceivePeriodMs : 0, false) != ReadPass::kRead) return;
  }
}

CConnectServerSocket::ReadPass CConnectServerSocket::ReceiveOnce(uint32_t waitMs, bool tryOnly) {
  if (State() != kStateLoggedIn) return ReadPass::kStop;
  std::unique_lock<std::mutex> work(receiveWork_, std::defer_lock);
  auto takeWork = [&] {
    if (tryOnly) return work.try_lock();
    work.lock();
    return true;
  };
  if (ring_.Buffered()) {
    // Left over from the login read: frames that arrived with the answer.
    if (!takeWork()) return ReadPass::kIdle;
    int unused;
    if (State() != kStateLoggedIn || CutFrames(false, &unused) == CutOutcome::kError) return ReadPass::kStop;
    work.unlock();
  }
  int fd;
  bool pending;
  uint64_t gen;
  {
    std::unique_lock<std::mutex> l(sslLock_, std::defer_lock);
    if (!tryOnly) l.lock();
    else if (!l.try_lock()) return ReadPass::kIdle;
    if (!ssl_) return ReadPass::kStop;
    fd = sock_.fd();
    gen = generation_;
    pending = SSL_has_pending(ssl_) == 1;
  }
  if (!pending && !platform::WaitReadable(fd, waitMs)) return ReadPass::kIdle;
  if (!takeWork()) return ReadPass::kIdle;
  SslIo c;
  {
    std::lock_guard<std::mutex> l(sslLock_);
    if (!ssl_ || gen != generation_ || State() != kStateLoggedIn) return ReadPass::kStop;
    size_t room = std::min(ring_.Free(), kReadChunk);
    if (room == 0) {
      c = SslIo::kFailed;  // cannot happen while whole frames are cut at once
    } else {
      ERR_clear_error();
      int n = SSL_read(ssl_, readBuf_, static_cast<int>(room));
      c = ClassifySsl(ssl_, n);
      if (c == SslIo::kDone) ring_.Write(readBuf_, static_cast<size_t>(n));
      else TakeSslError(nullptr);
    }
  }
  if (c == SslIo::kRetryRead || c == SslIo::kRetryWrite) return ReadPass::kRead;
  if (c != SslIo::kDone) {
    TraceF(UserId().c_str(), c == SslIo::kClosed ? "server closed the connection" : "read failed, closing");
    CloseSocket();
    return ReadPass::kStop;
  }
  lastRecvMs_.store(NowMs());
  int unused;
  return CutFrames(false, &unused) == CutOutcome::kError ? ReadPass::kStop : ReadPass::kRead;
}

// ---- heartbeat thread --------------------------------------------------------------------

void CConnectServerSocket::HeartbeatLoop() {
  while (!heartbeatThread_.WaitStop(kHeartbeatPeriodMs)) {
    if (State() == kStateLoggedIn && heartbeat_.load() > 0) HeartbeatCycle();
    heartbeatPasses_.fetch_add(1);
  }
}

void CConnectServerSocket::HeartbeatCycle() {
  const uint64_t h = static_cast<uint64_t>(heartbeat_.load());
  const uint64_t now = NowMs();
  const uint64_t lastSend = lastSendMs_.load();
  const uint64_t lastRecv = lastRecvMs_.load();
  auto secondsSince = [now](uint64_t t) { return now > t ? (now - t) / 1000 : 0; };
  // A stalled write keeps the last send time old: one heartbeat waiting is enough, and
  // nothing is added while anything at all waits to go out.
  if (secondsSince(lastSend) > h && sendQ_.Count() == 0) BuildAndQueue("0", "", 0);
  if (secondsSince(lastRecv) <= 3 * h) {
    testPending_.store(0);
    return;
  }
  if (!testPending_.load()) {
    platform::LocalTime t = clock_.Local();
    char body[32];
    int n = std::snprintf(body, sizeof body, "112=%02d:%02d:%02d\x01", t.hour, t.minute, t.second);
    BuildAndQueue("1", body, static_cast<size_t>(n));
    lastSendMs_.store(now);
    testSentMs_.store(now);
    testPending_.store(1);
    return;
  }
  // Nothing arrived since the test request: the server has 10 s to answer it. Counted from
  // the request, not from the last send, so heartbeats going out meanwhile (H below 10) do
  // not keep a dead link open.
  if (lastRecv <= testSentMs_.load() && secondsSince(testSentMs_.load()) > kSilenceCloseSeconds) {
    TraceF(UserId().c_str(), "server silent, closing");
    CloseSocket();
  }
}

}  // namespace kx::link
