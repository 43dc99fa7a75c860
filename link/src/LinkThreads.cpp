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
#include "SslClient.h"
#include "protocol/WireConstants.h"

namespace kx::link {
namespace {

constexpr uint32_t kReceivePeriodMs = 10;
constexpr uint32_t kHeartbeatPeriodMs = 20;
// The threads wake on work; these are only the longest waits. An idle send thread sleeps the
// longest cycle period: every queued frame and every login wakes it at once.
constexpr uint32_t kSendIdleWaitMs = kHeartbeatPeriodMs;
constexpr uint64_t kSilenceCloseSeconds = 10;

}  // namespace

CConnectServerSocket::CutOutcome CConnectServerSocket::CutFrames(bool loginWait, int* answer) {
  CutInfo cut;
  bool answered = false;
  RingCut r = CutRing(
      ring_, cutBuf_, scramble_.load() != 0, &cut,
      [&](size_t n) { TraceF(UserId().c_str(), "skipped %zu stray bytes before a frame", n); },
      [&](char* f, const CutInfo& info, bool sumOk) {
        // The checksum is not enforced on this link (the transport guards integrity): a
        // mismatch is traced and the frame is delivered.
        if (!sumOk) TraceF(UserId().c_str(), "bad checksum on a frame of type %s, delivered", info.msgType);
        answered = TakeFrame(f, info, loginWait, answer);
        return !answered;
      });
  if (r == RingCut::kLost) {
    ProtocolError(cut.error);
    return CutOutcome::kError;
  }
  return answered ? CutOutcome::kAnswered : CutOutcome::kIdle;
}

bool CConnectServerSocket::TakeFrame(char* f, const CutInfo& info, bool loginWait, int* answer) {
  const size_t len = info.length;
  // A long login answer still decides the login; only queueing it is out of the question.
  const bool loginAnswer = loginWait && std::strcmp(info.msgType, "A") == 0;
  if (len >= kFrameLimit && !loginAnswer) {
    TraceF(UserId().c_str(), "dropped a frame of %zu bytes", len);
    return false;
  }
  if (!loginWait) {
    QueueReceived(f, len);
    return false;
  }
  if (!loginAnswer) return false;  // nothing else counts before the login answer
  if (len < kFrameLimit) QueueReceived(f, len);
  else TraceF(UserId().c_str(), "login answer of %zu bytes not queued", len);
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
    return true;
  }
  bool present = false;
  std::string_view code = FieldValue(fields, "10902", &present);
  *answer = RefusalCode(code, present);
  std::string reason(FieldValue(fields, "10903"));
  TraceF(id.c_str(), text::kLoginFailed, *answer, reason.c_str());
  return true;
}

// ---- send thread -------------------------------------------------------------------------

void CConnectServerSocket::SendLoop() {
  while (!stopping_.load()) {
    sendWake_.Wait(kSendIdleWaitMs);
    sendPasses_.fetch_add(1);
    if (stopping_.load()) break;
    if (State() == kStateLoggedIn) SendCycle();
  }
}

void CConnectServerSocket::SendCycle() {
  for (int i = 0; i < kPerWakeLimit; ++i) {
    if (State() != kStateLoggedIn) return;
    std::unique_lock<std::mutex> l(sslLock_);
    // Only on a connection whose login was accepted: queued frames never go out before the
    // login frame of a new connection.
    if (!ssl_ || loggedInGen_ != generation_) return;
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
      // Same bytes next time; come back as soon as there is room (a new frame wakes the
      // thread anyway).
      int fd = sock_.fd();
      l.unlock();
      if (platform::WaitWritable(fd, kSendIdleWaitMs)) sendWake_.Set();
      return;
    }
    inflightLen_ = -1;
    uint64_t gen = generation_;
    l.unlock();
    TraceF(UserId().c_str(), "send failed, closing");
    CloseConnection(gen);
    return;
  }
  sendWake_.Set();  // more may be waiting: come back at once
}

// ---- receive thread ----------------------------------------------------------------------

void CConnectServerSocket::ReceiveLoop() {
  while (!stopping_.load()) {
    if (State() != kStateLoggedIn) {
      recvWake_.Wait(kReceivePeriodMs);
      continue;
    }
    ReceiveCycle();
  }
}

void CConnectServerSocket::ReceiveCycle() {
  for (int i = 0; i < kPerWakeLimit; ++i) {
    // The first pass of a cycle may wait the whole period: data wakes it at once.
    ReadPass r = ReceiveOnce(i == 0 ? kReceivePeriodMs : 0, false);
    if (r == ReadPass::kBusy || r == ReadPass::kStop) {
      // A login holds the work area, or its acceptance is not yet complete: do not spin (the
      // login wakes this thread when it is done).
      recvWake_.Wait(1);
      return;
    }
    if (r != ReadPass::kRead) return;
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
  // A caller taking a message (tryOnly) never waits for a lock: a login's handshake can hold
  // the SSL lock for seconds. It leaves the read to the link's thread instead.
  auto takeSsl = [&](std::unique_lock<std::mutex>& l) {
    if (tryOnly) return l.try_lock();
    l.lock();
    return true;
  };
  uint64_t gen = Generation();
  if (ring_.Buffered()) {
    // Left over from the login read: frames that arrived with the answer.
    if (!takeWork()) return tryOnly ? ReadPass::kIdle : ReadPass::kBusy;
    cutGen_ = gen;
    int unused;
    if (State() != kStateLoggedIn || CutFrames(false, &unused) == CutOutcome::kError) return ReadPass::kStop;
    work.unlock();
  }
  int fd;
  bool pending;
  {
    std::unique_lock<std::mutex> l(sslLock_, std::defer_lock);
    if (!takeSsl(l)) return ReadPass::kIdle;
    if (!ssl_ || loggedInGen_ != generation_) return ReadPass::kStop;
    fd = sock_.fd();
    gen = generation_;
    pending = SSL_has_pending(ssl_) == 1;
  }
  if (!pending && !platform::WaitReadable(fd, waitMs)) return ReadPass::kIdle;
  if (!takeWork()) return tryOnly ? ReadPass::kIdle : ReadPass::kBusy;
  cutGen_ = gen;
  SslIo c;
  {
    std::unique_lock<std::mutex> l(sslLock_, std::defer_lock);
    if (!takeSsl(l)) return ReadPass::kIdle;
    if (!ssl_ || gen != generation_ || loggedInGen_ != gen) return ReadPass::kStop;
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
    CloseConnection(gen);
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
  const uint64_t gen = Generation();  // a close below ends this connection only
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
    CloseConnection(gen);
  }
}

}  // namespace kx::link
