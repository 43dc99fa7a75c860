#include "relay/RelayContext.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "relay/RelayTexts.h"

namespace kx::relay {

RelayContext::RelayContext(platform::Clock& c, RelayLimits l) : clock(c), limits(l) {
  for (int i = 0; i < kMaxClients; ++i) {
    records_[i] = std::make_unique<ClientSession>();
    ClientSession* s = records_[i].get();
    s->id = i + 1;
    s->node.data = s;
    s->recvPacket.Clear();
    s->sendPacket.Clear();
    sessions[static_cast<size_t>(i + 1)] = s;
    freeSessions.Preload(&s->node);
  }
}

RelayContext::~RelayContext() {
  for (auto& r : records_) {
    DrainQueues(*r);
    if (r->fd >= 0) ::close(r->fd);
  }
  while (PoolNode* n = logQueue.Get()) logStore.Release(n);
}

void RelayContext::Log(std::string_view text, uint8_t kind) {
  const platform::LocalTime t = clock.Local();
  constexpr uint32_t kStamp = 12;  // "hh:mm:ss zzz"
  const uint32_t len = static_cast<uint32_t>(kStamp + text.size() + 2);
  if (len > 60000) return;
  PoolNode* b = logStore.Allocate(sizeof(LogEntry) + len, /*zero=*/false);  // every byte is written below
  if (!b) {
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
  std::memcpy(p, text.data(), text.size());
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

fix::SendingTime RelayContext::Now() const {
  platform::LocalTime t = clock.Local();
  return fix::SendingTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

bool RelayContext::QueueToClient(ClientSession& s, const fix::FixPacket& built) {
  if (built.error != fix::FixError::None || built.used() == 0) return false;
  const int st = s.state.load();
  if (st == kDisconnecting) return false;
  if (s.queuedBytes.load() + built.used() > limits.maxQueuedBytes) {
    Log2(text::kSendQueueFull, s.name);
    s.state = kDisconnecting;
    ShutdownSocket(s);
    return false;
  }
  FixMessage* m = NewFixMessage(messageStore, built);
  if (!m) return false;
  m->op = 1;
  std::memcpy(m->ownerName, s.name, sizeof m->ownerName);
  m->ownerGeneration = s.generation.load();
  s.queuedBytes += m->length;
  s.sendQueue.Put(m->block);
  sendWork.Set();
  return true;
}

bool RelayContext::QueueSequenceToClient(ClientSession& s, const fix::FixPacket* const* built, size_t count) {
  if (s.state.load() == kDisconnecting) return false;
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (built[i]->error != fix::FixError::None || built[i]->used() == 0) return false;
    total += built[i]->used();
  }
  if (s.queuedBytes.load() + total > limits.maxQueuedBytes) {
    Log2(text::kSendQueueFull, s.name);
    s.state = kDisconnecting;
    ShutdownSocket(s);
    return false;
  }
  // Copy all first; only when every copy exists do they go on the queue.
  constexpr size_t kMaxSequence = 4096;
  if (count > kMaxSequence) return false;
  std::vector<FixMessage*> copies;
  copies.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    FixMessage* m = NewFixMessage(messageStore, *built[i]);
    if (!m) {
      for (FixMessage* c : copies) FreeMessage(c);
      return false;
    }
    m->op = 1;
    std::memcpy(m->ownerName, s.name, sizeof m->ownerName);
    m->ownerGeneration = s.generation.load();
    copies.push_back(m);
  }
  for (FixMessage* m : copies) {
    s.queuedBytes += m->length;
    s.sendQueue.Put(m->block);
  }
  sendWork.Set();
  return true;
}

void RelayContext::EnterDelayedClose(ClientSession& s) {
  s.delayedSince = clock.Ticks();
  s.state = kDelayedClose;
  sendWork.Set();
}

void RelayContext::ShutdownSocket(ClientSession& s) {
  platform::Lock g(s.lock);
  if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
}

void RelayContext::CloseSocket(ClientSession& s) {
  platform::Lock g(s.lock);
  if (s.fd < 0) return;
  clientPort.Remove(s.fd);
  ::close(s.fd);
  s.fd = -1;
  s.generation.fetch_add(1);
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
  int me = s.id;
  if (loggedInClient.compare_exchange_strong(me, 0)) Log(text::kLoggedClientGone);
  if (activeSessions.Remove(&s.node)) {
    if (onSessionEnd) onSessionEnd(s);
    s.disconnectTime = clock.Ticks();
    deletingSessions.Put(&s.node);
    deleteWork.Set();
  }
  if (alongWith) FreeMessage(alongWith);
}

void RelayContext::DrainQueues(ClientSession& s) {
  while (PoolNode* n = s.sendQueue.Get()) FreeMessage(MessageOf(n));
  while (PoolNode* n = s.recvQueue.Get()) FreeMessage(MessageOf(n));
  s.queuedBytes = 0;
}

}  // namespace kx::relay
