#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"

namespace kx::relay {

namespace {
constexpr uint64_t kNever = ~0ull;
constexpr uint32_t kLongestWaitMs = 60000;

// Gives a borrowed session back however serving it ends.
struct Borrowed {
  TMyMemList& list;
  PoolNode* node;
  ~Borrowed() { list.GiveBack(node, 0); }
};
}  // namespace

void TMyThread_SendList::Start() { thread_.Start([this] { Run(); }, "relay-send"); }

void TMyThread_SendList::Stop() {
  thread_.RequestStop();
  ctx_.sendWork.Set();
  thread_.Join();
}

void TMyThread_SendList::Run() {
  while (!thread_.Stopping()) {
    uint64_t due = Pass();
    uint64_t now = ctx_.clock.Ticks();
    uint64_t wait = due == kNever ? kLongestWaitMs : (due > now ? due - now : 0);
    if (wait > 0) ctx_.sendWork.Wait(static_cast<uint32_t>(std::min<uint64_t>(wait, kLongestWaitMs)));
  }
}

uint64_t TMyThread_SendList::Pass() {
  ctx_.sendMark.lastPass = ctx_.clock.Ticks();
  uint64_t due = kNever;
  const int count = ctx_.activeSessions.Count();
  for (int i = 0; i < count; ++i) {
    PoolNode* node = ctx_.activeSessions.Borrow(0);
    if (!node) continue;
    Borrowed b{ctx_.activeSessions, node};
    try {
      due = std::min(due, Serve(*SessionOf(node)));
    } catch (const std::exception& e) {
      ctx_.Log2(text::kSendThreadError, e.what());
    }
  }
  return due;
}

uint64_t TMyThread_SendList::Serve(ClientSession& s) {
  if (!ctx_.activeSessions.Contains(&s.node)) return kNever;
  for (uint32_t i = 0; i < ctx_.limits.sendBatch; ++i) {
    {
      platform::Lock g(s.lock);
      if (s.inFlight || s.fd < 0) break;  // one write at a time; the worker finishes it
    }
    PoolNode* n = s.sendQueue.Get();
    if (!n) break;
    FixMessage* m = MessageOf(n);
    s.queuedBytes -= m->length;
    if (std::strncmp(m->ownerName, s.name, sizeof m->ownerName) != 0 ||
        m->ownerGeneration != s.generation.load() || s.state.load() == kDisconnecting) {
      ctx_.FreeMessage(m);
      continue;
    }
    if (!SendOne(s, m)) return kNever;
  }
  if (s.sendQueue.Queued() > 0) {
    platform::Lock g(s.lock);
    if (!s.inFlight) return ctx_.clock.Ticks();  // more to send now
  }
  return CheckTimers(s);
}

bool TMyThread_SendList::SendOne(ClientSession& s, FixMessage* m) {
  int len = fix::CompleteForSend(m->data, m->length, m->pos9End, m->pos34Eq, m->pos34End, s.outboundSeq);
  if (len < 0) {
    ctx_.FreeMessage(m);
    return true;
  }
  m->length = static_cast<uint16_t>(len);
  platform::Lock g(s.lock);
  if (s.fd < 0) {
    ctx_.FreeMessage(m);
    return false;
  }
  const uint64_t now = ctx_.clock.Ticks();  // when the send started
  ssize_t n;
  do {
    n = ::send(s.fd, m->data, m->length, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    s.lastSend = now;
    ctx_.FreeMessage(m);
    ::shutdown(s.fd, SHUT_RDWR);  // the worker sees it, closes and disconnects
    return false;
  }
  ++s.outboundSeq;
  ++s.sendsStarted;
  s.lastSend = now;
  if (n == m->length) {
    ++s.sendsCompleted;
    ctx_.FreeMessage(m);
    return true;
  }
  // Partly sent: the rest goes out before anything later, when the socket can take it.
  s.inFlight = m;
  s.inFlightOffset = n > 0 ? static_cast<uint32_t>(n) : 0;
  ctx_.Log(text::kSendIncomplete);
  ctx_.clientPort.Rearm(s.fd, s.Key(), platform::Poller::kRead | platform::Poller::kWrite);
  return true;
}

void TMyThread_SendList::SendControl(ClientSession& s, const char* type) {
  fix::BeginMessage(scratch_, type, "0003", s.name, ctx_.Now());
  fix::AddField(scratch_, "112", "0");
  if (!fix::FinishMessage(scratch_)) return;
  FixMessage* m = NewFixMessage(ctx_.messageStore, scratch_);
  if (!m) return;
  m->op = 1;
  SendOne(s, m);
}

uint64_t TMyThread_SendList::CheckTimers(ClientSession& s) {
  const uint64_t now = ctx_.clock.Ticks();
  const RelayLimits& L = ctx_.limits;
  switch (s.state.load()) {
    case kDelayedClose: {
      uint64_t due = s.delayedSince.load() + L.delayedCloseMs;
      bool idle;
      {
        platform::Lock g(s.lock);
        idle = !s.inFlight && s.sendQueue.Queued() == 0;
      }
      if (now < due || !idle) return now < due ? due : now + 10;
      s.state = kDisconnecting;
      ctx_.Log2(text::kDelayedClose, s.name);
      ctx_.ShutdownSocket(s);
      return kNever;
    }
    case kConnected:
    case kLoginUnderWay: {
      // Counted from accept: heartbeats before login do not extend it.
      uint64_t due = s.connectedAt.load() + L.loginTimeoutMs;
      if (now <= due) return due + 1;
      s.state = kDisconnecting;
      char name[sizeof s.name];
      {
        platform::Lock g(s.lock);
        std::memcpy(name, s.name, sizeof name);
      }
      ctx_.Log2(text::kLoginTimeout, name);
      ctx_.ShutdownSocket(s);
      return kNever;
    }
    case kLoggedIn: {
      {
        platform::Lock g(s.lock);
        if (s.inFlight) return kNever;  // the worker wakes us when the write finishes
      }
      if (now > s.lastSend.load() + s.heartbeatMs) SendControl(s, "0");
      if (s.testPending.load() >= L.maxTestRequests) {
        s.state = kDisconnecting;
        ctx_.Log2(text::kTestNoAnswer, s.name);
        ctx_.ShutdownSocket(s);
        return kNever;
      }
      uint64_t testDue = s.lastReceive.load() + (s.testPending.load() + 1ull) * s.heartbeatMs + L.testRequestGraceMs;
      if (now > testDue) {
        SendControl(s, "1");
        ++s.testPending;
        testDue = s.testPending.load() >= L.maxTestRequests
                      ? now
                      : s.lastReceive.load() + (s.testPending.load() + 1ull) * s.heartbeatMs + L.testRequestGraceMs;
      }
      uint64_t hbDue = s.lastSend.load() + s.heartbeatMs + 1;
      return std::min(hbDue, testDue + 1);
    }
    default:
      return kNever;
  }
}

}  // namespace kx::relay
