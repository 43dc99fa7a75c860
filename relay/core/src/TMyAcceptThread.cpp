/*
 * Listens for client connections and attaches each one to a free session record: the fields are
 * reset, the record gets a new connection number, it joins the active list, and the descriptor is
 * registered with the client poller for reading. Accept errors caused by exhausted resources pause
 * the loop before it retries. A connection that finds no free record is closed at once. If
 * registration fails, the record goes straight to the deleting list without any dispatcher
 * callback.
 */
#include <cerrno>
#include <cstring>

#include "platform/SocketAccept.h"
#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"

namespace kx::relay {

bool TMyAcceptThread::Start(const std::string& bindAddr, uint16_t port) {
  // The listen backlog is 5.
  listen_ = platform::ListenTcp(bindAddr, port, 5);
  if (!listen_.valid()) return false;
  port_ = platform::LocalPort(listen_.fd());
  thread_.Start([this] { Run(); }, "relay-accept");
  return true;
}

void TMyAcceptThread::Stop() {
  thread_.RequestStop();
  // Shutting the listening socket down wakes a blocked accept so that the loop can see the stop
  // request.
  listen_.Shutdown();  // wakes accept()
  thread_.Join();
  listen_.Close();
}

void TMyAcceptThread::Run() {
  while (!thread_.Stopping()) {
    ctx_.acceptMark.BeginWait(ctx_.clock().Ticks());
    int err = 0;
    platform::Socket conn = platform::AcceptWaiting(listen_.fd(), &err);
    ctx_.acceptMark.EndWait(ctx_.clock().Ticks());
    if (!conn.valid()) {
      if (thread_.Stopping()) break;
      // When descriptors or memory run out, the thread pauses before retrying instead of spinning.
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) thread_.WaitStop(10);
      if (err == EINVAL) break;  // the listening socket was shut down
      continue;
    }
    Accepted(conn.Release());
  }
}

void TMyAcceptThread::Accepted(int fd) {
  PoolNode* node = ctx_.freeSessions.Get();
  if (!node) {
    platform::CloseFd(fd);
    ctx_.Log(text::kSessionsFull);
    return;
  }
  // Every per-connection field is reset here, because the record may have served an earlier
  // connection.
  ClientSession& s = *SessionOf(node);
  const uint64_t now = ctx_.clock().Ticks();
  s.name[0] = '\0';
  s.state = kConnected;
  s.permission = 0;
  s.inboundCount = 1;
  s.outboundSeq = 1;
  s.connectedAt = now;
  s.lastReceive = now;
  s.lastSend = now;
  s.lastWriteProgress = now;
  s.rateWindowStart = now;
  s.heartbeatMs = 30000;
  s.testPending = 0;
  s.rateCount = 0;
  s.sendsStarted = 0;
  s.recvPacket.Clear();
  s.sendPacket.Clear();
  {
    // The descriptor and connection number are written under the session lock, which the write and
    // close paths hold while they read them.
    platform::Lock g(s.lock);
    s.sendsCompleted = 0;
    s.fd = fd;
    // A new connection number makes any ref kept from the slot's earlier connection stale.
    s.connection = ctx_.NewConnection();
  }
  platform::SetNoDelay(fd, true);
  ctx_.activeSessions.Insert(node);
  ctx_.connectionEvents.Write(text::kClientConnected);
  // A new deadline (the login time-out) that the send thread must not sleep past.
  ctx_.sendWork.Set();
  // Arming the descriptor is posting the first receive.
  if (!ctx_.clientPort.Add(fd, s.Key(), platform::Poller::kRead)) {
    ctx_.Log2(text::kRearmFailed, std::strerror(errno));
    ctx_.CloseSocket(s);
    // This mirrors Disconnect's move to the deleting list, but without the dispatcher callback.
    if (ctx_.activeSessions.Remove(node)) {
      s.disconnectTime = ctx_.clock().Ticks();
      ctx_.deletingSessions.Put(node);
      ctx_.deleteWork.Set();
    }
  }
}

}  // namespace kx::relay
