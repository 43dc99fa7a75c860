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
    uint64_t now = ctx_.clock().Ticks();
    uint64_t wait = due == kNever ? kLongestWaitMs : (due > now ? due - now : 0);
    if (wait > 0) {
      ctx_.sendMark.BeginWait(now);
      ctx_.sendWork.Wait(static_cast<uint32_t>(std::min<uint64_t>(wait, kLongestWaitMs)));
      ctx_.sendMark.EndWait(ctx_.clock().Ticks());
    }
  }
}

uint64_t TMyThread_SendList::Pass() {
  const uint64_t start = ctx_.clock().Ticks();
  ctx_.sendMark.lastPass = start;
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
  ctx_.sendMark.completedPassStart = start;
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
    // Meant for an earlier connection of this record, or the session is ending: drop it.
    if (m->ownerConnection != s.connection.load() || s.state.load() == kDisconnecting) {
      ctx_.FreeMessage(m);
      continue;
    }
    const WriteStart r = ctx_.StartWrite(s, m);
    if (r == WriteStart::Failed) return kNever;
    if (r == WriteStart::Busy) {  // cannot happen while this thread is the only starter
      ctx_.FreeMessage(m);
      break;
    }
  }
  // The timers run whatever the send state: a client that stops reading must still meet them.
  uint64_t due = CheckTimers(s);
  if (s.sendQueue.Queued() > 0) {
    platform::Lock g(s.lock);
    if (!s.inFlight && s.fd >= 0) due = ctx_.clock().Ticks();  // more to send now
  }
  return due;
}

void TMyThread_SendList::SendControl(ClientSession& s, const char* type) {
  fix::BeginMessage(scratch_, type, "0003", s.name, ctx_.Now());
  fix::AddField(scratch_, "112", "0");
  if (!fix::FinishMessage(scratch_)) return;
  FixMessage* m = NewFixMessage(ctx_.messageStore, scratch_);
  if (!m) return;
  m->op = 1;
  m->ownerConnection = s.connection.load();
  if (ctx_.StartWrite(s, m) == WriteStart::Busy) {
    // A write is in flight: this one waits for it, behind what is queued already.
    s.queuedBytes += m->length;
    s.sendQueue.Put(m->block);
  }
}

uint64_t TMyThread_SendList::CheckTimers(ClientSession& s) {
  const uint64_t now = ctx_.clock().Ticks();
  const RelayLimits& L = ctx_.limits;
  auto end = [&](const char* why) {
    s.state = kDisconnecting;
    char name[sizeof s.name];
    {
      platform::Lock g(s.lock);
      std::memcpy(name, s.name, sizeof name);
    }
    ctx_.Log2(why, name);
    ctx_.ShutdownSocket(s);
    return kNever;
  };
  bool writing;
  {
    platform::Lock g(s.lock);
    writing = s.inFlight != nullptr;
  }
  uint64_t due = kNever;
  if (writing) {
    const uint64_t stuckDue = s.lastWriteProgress.load() + L.stuckSendMs;
    if (now >= stuckDue) return end(text::kSendStuck);
    due = stuckDue;
  }
  switch (s.state.load()) {
    case kDelayedClose: {
      // Closed on time even when the client is not reading what is still queued.
      const uint64_t closeDue = s.delayedSince.load() + L.delayedCloseMs;
      if (now < closeDue) return std::min(due, closeDue);
      return end(text::kDelayedClose);
    }
    case kConnected:
    case kLoginUnderWay: {
      // Counted from accept: heartbeats before login do not extend it.
      const uint64_t loginDue = s.connectedAt.load() + L.loginTimeoutMs;
      if (now <= loginDue) return std::min(due, loginDue + 1);
      return end(text::kLoginTimeout);
    }
    case kLoggedIn: {
      // A heartbeat only when nothing is being written or waiting: that traffic is the sign of life.
      if (!writing && s.sendQueue.Queued() == 0 && now > s.lastSend.load() + s.heartbeatMs) SendControl(s, "0");
      if (s.testPending.load() >= L.maxTestRequests) return end(text::kTestNoAnswer);
      uint64_t testDue = s.lastReceive.load() + (s.testPending.load() + 1ull) * s.heartbeatMs + L.testRequestGraceMs;
      if (now > testDue) {
        SendControl(s, "1");
        ++s.testPending;
        testDue = s.testPending.load() >= L.maxTestRequests
                      ? now
                      : s.lastReceive.load() + (s.testPending.load() + 1ull) * s.heartbeatMs + L.testRequestGraceMs;
      }
      due = std::min(due, testDue + 1);
      {
        platform::Lock g(s.lock);
        writing = s.inFlight != nullptr;
      }
      if (!writing) due = std::min(due, s.lastSend.load() + s.heartbeatMs + 1);
      return due;
    }
    default:
      return due;
  }
}

}  // namespace kx::relay
