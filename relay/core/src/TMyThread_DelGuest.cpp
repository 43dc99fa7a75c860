#include "relay/RelayThreads.h"

namespace kx::relay {

void TMyThread_DelGuest::Start() { thread_.Start([this] { Run(); }, "relay-delete"); }

void TMyThread_DelGuest::Stop() {
  thread_.RequestStop();
  ctx_.deleteWork.Set();
  thread_.Join();
}

void TMyThread_DelGuest::Run() {
  while (!thread_.Stopping()) {
    uint32_t wait = Pass();
    ctx_.deleteMark.BeginWait(ctx_.clock().Ticks());
    ctx_.deleteWork.Wait(wait == 0 ? 60000 : wait);
    ctx_.deleteMark.EndWait(ctx_.clock().Ticks());
  }
}

uint32_t TMyThread_DelGuest::Pass() {
  ctx_.deleteMark.lastPass = ctx_.clock().Ticks();
  // Sessions enter the queue in disconnect order, so the head is always the first due.
  for (int budget = ctx_.deletingSessions.Queued(); budget > 0; --budget) {
    PoolNode* node = ctx_.deletingSessions.Get();
    if (!node) return 0;
    ClientSession& s = *SessionOf(node);
    const uint64_t now = ctx_.clock().Ticks();
    const uint64_t due = s.disconnectTime.load() + ctx_.limits.deleteGraceMs;
    bool closed;
    {
      platform::Lock g(s.lock);
      closed = s.fd < 0;
    }
    if (ctx_.activeSessions.Contains(node) || now < due || !closed) {
      ctx_.deletingSessions.Put(node);
      if (!closed) ctx_.ShutdownSocket(s);
      return now < due ? static_cast<uint32_t>(due - now) : 10;
    }
    {
      // Every reference to the old connection is stale from here on, before the queues are
      // drained, so no late answer can slip in behind the drain.
      platform::Lock g(s.lock);
      s.connection = 0;
    }
    ctx_.DrainQueues(s);
    s.name[0] = '\0';
    s.permission = 0;
    s.state = kConnected;
    s.testPending = 0;
    s.sendsStarted = 0;
    {
      platform::Lock g(s.lock);
      s.sendsCompleted = 0;
    }
    s.recvPacket.Clear();
    s.sendPacket.Clear();
    ctx_.freeSessions.Put(node);
  }
  return 0;
}

}  // namespace kx::relay
