// The one write in flight of a client session: started by the send thread, finished by a worker
// when the socket can take more. Everything here runs under the session lock.
#include "relay/RelayContext.h"
#include "relay/RelayTexts.h"

namespace kx::relay {

WriteStart RelayContext::StartWrite(ClientSession& s, FixMessage* m) {
  platform::Lock g(s.lock);
  if (s.fd < 0) {
    FreeMessage(m);
    return WriteStart::Failed;
  }
  if (s.inFlight) return WriteStart::Busy;
  const int len = fix::CompleteForSend(m->data, m->length, m->pos9End, m->pos34Eq, m->pos34End, s.outboundSeq);
  if (len < 0) {
    FreeMessage(m);
    return WriteStart::Done;
  }
  m->length = static_cast<uint16_t>(len);
  const uint64_t now = clock_.Ticks();  // when the send started
  const long n = sendNow(s.fd, m->data, m->length);
  s.lastSend = now;
  if (n == platform::kFailed) {
    FreeMessage(m);
    platform::ShutdownFd(s.fd);  // the worker sees it, closes and disconnects
    return WriteStart::Failed;
  }
  ++s.outboundSeq;
  ++s.sendsStarted;
  if (n == m->length) {
    ++s.sendsCompleted;
    s.lastWriteProgress = now;
    FreeMessage(m);
    return WriteStart::Done;
  }
  // The rest goes out before anything later, when the socket can take it.
  s.inFlight = m;
  s.inFlightOffset = n > 0 ? static_cast<uint32_t>(n) : 0;
  s.lastWriteProgress = now;
  Log(text::kSendIncomplete);
  if (!clientPort.Rearm(s.fd, s.Key(), platform::Poller::kRead | platform::Poller::kWrite)) {
    Log2(text::kRearmFailed, s.name);
    platform::ShutdownFd(s.fd);
    return WriteStart::Failed;
  }
  return WriteStart::Pending;
}

bool RelayContext::ContinueWrite(ClientSession& s) {
  platform::Lock g(s.lock);
  while (s.inFlight && s.fd >= 0) {
    FixMessage* m = s.inFlight;
    const long n = sendNow(s.fd, m->data + s.inFlightOffset, m->length - s.inFlightOffset);
    if (n == platform::kFailed) return false;
    if (n == platform::kWouldBlock) return true;
    const uint64_t now = clock_.Ticks();
    s.lastWriteProgress = now;
    s.inFlightOffset += static_cast<uint32_t>(n);
    if (s.inFlightOffset < m->length) continue;
    ++s.sendsCompleted;
    s.lastSend = now;
    FreeMessage(m);
    s.inFlight = nullptr;
    s.inFlightOffset = 0;
    sendWork.Set();  // later messages may go now
  }
  return true;
}

}  // namespace kx::relay
