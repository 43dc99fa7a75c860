/*
 * Holds the state that every relay thread shares: a fixed table of client session records, the
 * queues and stores for messages and log lines, and the wake-up events that drive the send, log
 * and delete threads. A ClientRef (slot plus connection number) reaches a session only while that
 * connection is current, so a ref kept after a disconnect stops working once the slot is reused.
 * Outgoing messages are copied into the message store and put on the session's send queue, and
 * that queue's byte count is limited. Disconnect moves a session from the active list to the
 * deleting list once per connection and informs the dispatcher.
 */
#include "relay/RelayContext.h"

#include <cstring>
#include <string>
#include <vector>

#include "relay/RelayTexts.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay {

RelayContext::RelayContext(platform::Clock& c, RelayLimits l) : limits(l), clock_(c) {
  // Slots are numbered from 1, so sessions[0] stays unused and a slot number can be used directly
  // as an index.
  for (int i = 0; i < kMaxClients; ++i) {
    records_[i] = std::make_unique<ClientSession>();
    ClientSession* s = records_[i].get();
    s->id = i + 1;
    s->node.data = s;
    s->recvPacket.Clear();
    s->sendPacket.Clear();
    sessions[static_cast<size_t>(i + 1)] = s;
    // Every record starts out on the free list; the accept thread takes records from it.
    freeSessions.Preload(&s->node);
  }
}

RelayContext::~RelayContext() {
  for (auto& r : records_) {
    DrainQueues(*r);
    platform::CloseFd(r->fd);
  }
  while (PoolNode* n = logQueue.Get()) logStore.Release(n);
}

void RelayContext::QueueLog(std::string_view text, uint8_t kind) {
  const platform::LocalTime t = clock_.Local();
  constexpr uint32_t kStamp = 12;  // "hh:mm:ss zzz"
  // The length is the 12-character time stamp, the text and CRLF, so "abc" needs 17 bytes.
  const uint32_t len = static_cast<uint32_t>(kStamp + text.size() + 2);
  // The limit keeps the length within the 16-bit entry field.
  if (len > 60000) return;
  PoolNode* b = logStore.Allocate(sizeof(LogEntry) + len, /*zero=*/false);  // every byte is written below
  if (!b) {
    // A line that finds no space is only counted, but the log thread is still woken.
    logLinesLost.fetch_add(1);
    logWork.Set();
    return;
  }
  auto* e = static_cast<LogEntry*>(b->data);
  e->kind = kind;
  e->length = static_cast<uint16_t>(len);
  e->text = reinterpret_cast<char*>(e + 1);
  e->block = b;
  char* p = e->text;
  // Writes the last two decimal digits: 7 gives "07". A millisecond value of 345 is written as '3'
  // followed by "45".
  auto two = [&](int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  two(t.hour);
  *p++ = ':';
  two(t.minute);
  *p++ = ':';
  two(t.second);
  *p++ = ' ';
  *p++ = static_cast<char>('0' + t.millisecond / 100 % 10);
  two(t.millisecond % 100);
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  std::memcpy(p + text.size(), "\r\n", 2);
  b->data = e;
  // Only the first line into an empty queue needs to wake the log thread.
  if (logQueue.Put(b) == 1) logWork.Set();
}

void RelayContext::Log2(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  Log(s);
}

uint32_t RelayContext::NewConnection() {
  // The counter may wrap to 0, which is skipped because connection 0 means no connection.
  uint32_t c = connections_.fetch_add(1) + 1;
  while (c == 0) c = connections_.fetch_add(1) + 1;  // 0 means "no connection"
  return c;
}

ClientSession* RelayContext::Find(ClientRef ref) {
  // A ref matches only while the slot still has the same connection number, so a ref from an ended
  // connection finds nothing.
  if (ref.slot < 1 || ref.slot > kMaxClients || ref.connection == 0) return nullptr;
  ClientSession* s = sessions[static_cast<size_t>(ref.slot)];
  return s->connection.load() == ref.connection ? s : nullptr;
}

bool RelayContext::Send(ClientRef ref, const fix::FixPacket& built) {
  const fix::FixPacket* one = &built;
  return SendSequence(ref, &one, 1);
}

bool RelayContext::SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t count) {
  ClientSession* s = Find(ref);
  return s && QueueCopies(*s, ref.connection, built, count);
}

void RelayContext::End(ClientRef ref, EndMode mode) {
  ClientSession* s = Find(ref);
  if (!s) return;
  // AfterAnswers leaves the socket open and only starts a delayed close, unless the session is
  // already disconnecting.
  if (mode == EndMode::AfterAnswers) {
    if (s->state.load() != kDisconnecting) EnterDelayedClose(*s);
    return;
  }
  s->state = kDisconnecting;
  ShutdownSocket(*s);
}

SessionState RelayContext::State(ClientRef ref) const {
  ClientSession* s = const_cast<RelayContext*>(this)->Find(ref);
  // An unknown or stale ref reports kDisconnecting.
  return s ? static_cast<SessionState>(s->state.load()) : kDisconnecting;
}

bool RelayContext::SetLoggedIn(ClientRef ref) {
  ClientSession* s = Find(ref);
  int expected = kLoginUnderWay;
  // Only the move from kLoginUnderWay succeeds, so a second call returns false.
  if (!s || !s->state.compare_exchange_strong(expected, kLoggedIn)) return false;
  sendWork.Set();  // the heartbeat clock starts: a new deadline for the send thread
  return true;
}

bool RelayContext::QueueToClient(ClientSession& s, const fix::FixPacket& built) {
  const fix::FixPacket* one = &built;
  return QueueCopies(s, s.connection.load(), &one, 1);
}

bool RelayContext::QueueSequenceToClient(ClientSession& s, const fix::FixPacket* const* built, size_t count) {
  return QueueCopies(s, s.connection.load(), built, count);
}

bool RelayContext::QueueCopies(ClientSession& s, uint32_t connection, const fix::FixPacket* const* built,
                               size_t count) {
  // All or nothing: every packet must be finished before any copy is made, otherwise nothing is
  // queued.
  if (s.state.load() == kDisconnecting || connection == 0) return false;
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsFinished(*built[i])) return false;
    total += built[i]->used();
  }
  // The limit counts bytes already waiting: with 900 queued, 200 new and a limit of 1000, the
  // client is cut off and nothing is queued.
  if (s.queuedBytes.load() + total > limits.maxQueuedBytes) {
    Log2(text::kSendQueueFull, s.name);
    s.state = kDisconnecting;
    ShutdownSocket(s);
    return false;
  }
  // Copy all first; only when every copy exists do they go on the queue.
  constexpr size_t kMaxSequence = 4096;
  if (count > kMaxSequence) return false;
  // Up to 8 copies are held on the stack; longer sequences use the vector.
  FixMessage* first[8];
  std::vector<FixMessage*> more;
  FixMessage** copies = first;
  if (count > 8) {
    more.resize(count);
    copies = more.data();
  }
  // The name is read once under the session lock, because the login can rewrite it while this
  // runs.
  char name[sizeof s.name];
  {
    platform::Lock g(s.lock);
    std::memcpy(name, s.name, sizeof name);
  }
  for (size_t i = 0; i < count; ++i) {
    FixMessage* m = NewFixMessage(messageStore, *built[i]);
    if (!m) {
      // If any copy fails, the copies made so far are freed and the sequence is dropped whole.
      for (size_t j = 0; j < i; ++j) FreeMessage(copies[j]);
      return false;
    }
    m->op = 1;
    std::memcpy(m->ownerName, name, sizeof m->ownerName);
    m->ownerConnection = connection;
    copies[i] = m;
  }
  for (size_t i = 0; i < count; ++i) {
    // The byte count goes up before each message is queued, so the send side's decrement cannot
    // run ahead of it.
    s.queuedBytes += copies[i]->length;
    s.sendQueue.Put(copies[i]->block);
  }
  sendWork.Set();
  return true;
}

void RelayContext::EnterDelayedClose(ClientSession& s) {
  s.delayedSince = clock_.Ticks();
  s.state = kDelayedClose;
  sendWork.Set();
}

void RelayContext::ShutdownSocket(ClientSession& s) {
  platform::Lock g(s.lock);
  // Only shuts the socket down, so that its worker notices; the descriptor stays open until
  // CloseSocket.
  platform::ShutdownFd(s.fd);
}

void RelayContext::CloseSocket(ClientSession& s) {
  platform::Lock g(s.lock);
  if (s.fd < 0) return;
  // The descriptor leaves the poller before it is closed, and a partly sent message is freed with
  // it.
  clientPort.Remove(s.fd);
  platform::CloseFd(s.fd);
  s.fd = -1;
  if (s.inFlight) {
    FreeMessage(s.inFlight);
    s.inFlight = nullptr;
    s.inFlightOffset = 0;
  }
}

void RelayContext::Disconnect(ClientSession& s, FixMessage* alongWith) {
  s.state = kDisconnecting;
  connectionEvents.Write(text::kConnectionLost);
  Log(text::kClientGone);
  // Disconnect may be called more than once for one connection; Remove succeeds only once, so the
  // dispatcher callback and the move to the deleting list happen once.
  if (activeSessions.Remove(&s.node)) {
    // Once per connection: only the caller that took it out of the active list gets here.
    if (dispatcher) {
      char name[sizeof s.name];
      {
        platform::Lock g(s.lock);
        std::memcpy(name, s.name, sizeof name);
      }
      dispatcher->OnClientEnded(s.Ref(), name);
    }
    s.disconnectTime = clock_.Ticks();
    deletingSessions.Put(&s.node);
    deleteWork.Set();
  }
  // The message passed in is freed even when this caller was not the one that removed the session.
  if (alongWith) FreeMessage(alongWith);
}

void RelayContext::DrainQueues(ClientSession& s) {
  // Counted down per message: a late answer may be queued while this runs.
  while (PoolNode* n = s.sendQueue.Get()) {
    s.queuedBytes -= MessageOf(n)->length;
    FreeMessage(MessageOf(n));
  }
  while (PoolNode* n = s.recvQueue.Get()) FreeMessage(MessageOf(n));
}

}  // namespace kx::relay
