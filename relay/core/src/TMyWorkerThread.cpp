/*
 * Serves client sockets from the shared client poll port. Each event key carries a session id and
 * a connection number. OnEvent drops events for a connection the record no longer holds, then
 * Serve continues any pending write and reads what has arrived. MessageLoop cuts the bytes into
 * FIX messages, and OnMessage applies the session rules to each one before handing it to the
 * dispatcher. After a successful pass the socket is armed again for reading, and also for writing
 * while a write is in flight. A failure, a handler exception or a failed rearm closes the socket
 * and disconnects the session. TMyServerWorkerThread only waits on the server port and records its
 * waits, ending when the port fails.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/FixStream.h"
#include "relay/LogEscape.h"
#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"
#include "relay/SessionLink.h"

namespace kx::relay {

void TMyWorkerThread::Start() {
  // The thread name carries the worker index, so the workers can be told apart.
  thread_.Start([this] { Run(); }, "relay-worker" + std::to_string(index_));
}

void TMyWorkerThread::Stop() {
  thread_.RequestStop();
  thread_.Join();
}

void TMyWorkerThread::Run() {
  platform::PollEvent evs[16];
  while (!thread_.Stopping()) {
    ctx_.workerMark[index_].BeginWait(ctx_.clock().Ticks());
    int n = ctx_.clientPort.Wait(evs, 16, -1);
    ctx_.workerMark[index_].EndWait(ctx_.clock().Ticks());
    if (n < 0) {
      // Not a time-out: the port itself is broken (interrupted waits are retried inside), so
      // no client can be served any more. Say so and end this worker; the window shows it stopped.
      const int err = errno;
      ctx_.Log2(text::kPollerFailed, std::strerror(err));
      std::fprintf(stderr, "OrderRelay: client port wait failed: %s\n", std::strerror(err));
      break;
    }
    for (int i = 0; i < n && !thread_.Stopping(); ++i) {
      // Wake-key events carry no client.
      if (evs[i].key == platform::Poller::kWakeKey) continue;
      OnEvent(evs[i]);
    }
  }
}

void TMyWorkerThread::OnEvent(const platform::PollEvent& ev) {
  // The high 32 bits hold the session id and the low 32 bits the connection: key
  // 0x0000000500000007 gives id 5, connection 7.
  const int id = static_cast<int>(ev.key >> 32);
  const uint32_t conn = static_cast<uint32_t>(ev.key);
  if (id < 1 || id > kMaxClients) return;
  ClientSession& s = *ctx_.sessions[static_cast<size_t>(id)];
  // ioMutex keeps two workers from serving the same session at once.
  std::lock_guard<std::mutex> io(s.ioMutex);
  if (s.connection.load() != conn || s.fd < 0) return;  // stale: the record has moved on
  std::string what;
  try {
    Serve(s, ev);
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // The handler failed part-way, so the session's state is unknown: end it (its slot comes back
  // through the deletion queue like any other) instead of leaving it unarmed for ever.
  std::string line(text::kHandlerFault);
  line.append("[").append(std::to_string(s.id)).append("][");
  {
    // The name is read under s.lock because other threads write it.
    platform::Lock g(s.lock);
    AppendForLog(line, s.name);
  }
  line.append("] ");
  AppendForLog(line, what);
  ctx_.Log(line);
  // Drops any half-parsed bytes before closing, so nothing from this connection is parsed later.
  s.recvPacket.Clear();
  ctx_.CloseSocket(s);
  ctx_.Disconnect(s);
}

void TMyWorkerThread::Serve(ClientSession& s, const platform::PollEvent& ev) {
  bool end = false;
  // Pending output is pushed first; a false result from ContinueWrite ends the session without
  // reading.
  if (ev.writable) end = !ctx_.ContinueWrite(s);
  if (!end && (ev.readable || ev.hangup)) {
    char buf[fix::kDataSize];
    // At most 8 full buffers per event. A short read means nothing more is waiting, so the loop
    // stops early.
    for (int round = 0; round < 8; ++round) {
      const long n = platform::RecvNow(s.fd, buf, sizeof buf);
      if (n > 0) {
        if (!MessageLoop(s, buf, static_cast<size_t>(n))) {
          ctx_.Log(text::kProcessError);
          end = true;
          break;
        }
        if (static_cast<size_t>(n) < sizeof buf) break;
        continue;
      }
      // 0 bytes means the peer closed its side.
      if (n == 0) {
        end = true;
        break;
      }
      if (n == platform::kWouldBlock) break;
      ctx_.Log(text::kRecvError);
      end = true;
      break;
    }
  }
  if (!end) {
    // fd and inFlight are read under s.lock, so write interest is asked for only while a write is
    // actually pending.
    platform::Lock g(s.lock);
    if (s.fd < 0) return;
    const uint32_t want = platform::Poller::kRead | (s.inFlight ? platform::Poller::kWrite : 0);
    if (ctx_.clientPort.Rearm(s.fd, s.Key(), want)) return;
    // Not armed again means no event ever again for this client: end it now, loudly.
    std::string line(text::kRearmFailed);
    AppendForLog(line, s.name);
    line.append(" ").append(std::strerror(errno));
    ctx_.Log(line);
  }
  // Reached when the session ended or could not be armed again.
  ctx_.CloseSocket(s);
  ctx_.Disconnect(s);
}

bool TMyWorkerThread::MessageLoop(ClientSession& s, const char* bytes, size_t n) {
  fix::FixPacket& p = s.recvPacket;
  const int r = fix::FeedStream(p, bytes, n, [&](fix::FixPacket& msg) { return OnMessage(s, msg); });
  // -1 is a framing or field error. The packet is cleared so the next bytes start a fresh message,
  // but the false return still ends the session.
  if (r == -1) {
    if (p.error == fix::FixError::BadField || p.error == fix::FixError::TooManyFields) {
      ctx_.Log(text::kFieldParseError);
    } else {
      if (p.error == fix::FixError::BadChecksum) ctx_.Log(text::kChecksumError);
      char dump[fix::kDataSize + 64];
      size_t d = fix::DumpForLog(p, dump, sizeof dump);
      std::string line(text::kCheckFailed);
      line += std::to_string(p.parseState);
      line += "]";
      AppendForLog(line, std::string_view(dump, d));  // raw client bytes: no forged lines
      ctx_.Log(line);
    }
    p.Clear();
  }
  return r == 0;
}

bool TMyWorkerThread::OnMessage(ClientSession& s, fix::FixPacket& p) {
  // Any message from the client counts as an answer to outstanding test requests.
  s.testPending = 0;
  const std::string_view type = fix::View(p).Value(3);
  {
    std::string line(text::kClientMessage);
    AppendForLog(line, type);
    line.append("][");
    {
      platform::Lock g(s.lock);
      AppendForLog(line, s.name);
    }
    line.append("]");
    ctx_.clientMessages.Write(line);
  }
  // Messages of type 13300 also go to the main log, with field 10285.
  if (type == "13300") {
    std::string line(text::kClientMessageShort);
    line.append(type).append("]");
    AppendForLog(line, fix::GetField(p, "10285"));
    ctx_.Log(line);
  }
  const uint64_t now = ctx_.clock().Ticks();
  switch (AdmitClientMessage(static_cast<SessionState>(s.state.load()), type)) {
    case Admission::NotLoggedIn:
      ctx_.Log(text::kNotLoggedIn);
      return false;
    case Admission::AlreadyLoggedIn:
      ctx_.Log(text::kAlreadyLoggedIn);
      return false;
    case Admission::StartLogin:
      // Counting restarts at login; after the increment below, inboundCount is 2 once the login
      // message is counted.
      s.inboundCount = 1;
      s.outboundSeq = 1;
      s.state = kLoginUnderWay;
      break;
    case Admission::Dispatch:
      (void)fix::GetField(p, "34");  // read, not checked
      break;
  }
  s.lastReceive = now;
  ++s.inboundCount;
  // The dispatcher reaches the session only through this link.
  SessionLink link(ctx_, s);
  dispatcher_.Dispatch(link, p, type, scratch_);
  return true;
}

void TMyServerWorkerThread::Start() {
  // Waits are recorded so the window can show the thread alive; the events themselves are not
  // acted on.
  thread_.Start([this] {
    platform::PollEvent ev[4];
    ThreadMark& mark = ctx_.serverWorkerMark[index_];
    while (!thread_.Stopping()) {
      mark.BeginWait(ctx_.clock().Ticks());
      const int n = ctx_.serverPort.Wait(ev, 4, -1);
      mark.EndWait(ctx_.clock().Ticks());
      if (n < 0) {
        ctx_.Log2(text::kPollerFailed, std::strerror(errno));
        break;
      }
    }
  }, "relay-srvworker");
}

void TMyServerWorkerThread::Stop() {
  thread_.RequestStop();
  thread_.Join();
}

}  // namespace kx::relay
