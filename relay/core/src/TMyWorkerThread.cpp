#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/FixStream.h"
#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"

namespace kx::relay {


void TMyWorkerThread::Start() {
  thread_.Start([this] { Run(); }, "relay-worker" + std::to_string(index_));
}

void TMyWorkerThread::Stop() {
  thread_.RequestStop();
  thread_.Join();
}

void TMyWorkerThread::Run() {
  platform::PollEvent evs[16];
  while (!thread_.Stopping()) {
    ctx_.workerMark[index_].blocked = true;
    int n = ctx_.clientPort.Wait(evs, 16, -1);
    ctx_.workerMark[index_].blocked = false;
    ctx_.workerMark[index_].lastPass = ctx_.clock.Ticks();
    for (int i = 0; i < n && !thread_.Stopping(); ++i) {
      if (evs[i].key == platform::Poller::kWakeKey) continue;
      try {
        OnEvent(evs[i]);
      } catch (...) {
        // A fault in one session's handling must not stop the worker.
      }
    }
  }
}

void TMyWorkerThread::OnEvent(const platform::PollEvent& ev) {
  const int id = static_cast<int>(ev.key >> 32);
  const uint32_t gen = static_cast<uint32_t>(ev.key);
  if (id < 1 || id > kMaxClients) return;
  ClientSession& s = *ctx_.sessions[static_cast<size_t>(id)];
  std::lock_guard<std::mutex> io(s.ioMutex);
  if (s.generation.load() != gen || s.fd < 0) return;  // stale: the record has moved on
  bool end = false;
  if (ev.writable) {
    platform::Lock g(s.lock);
    end = !ContinueSend(s);
  }
  if (!end && (ev.readable || ev.hangup)) {
    char buf[fix::kDataSize];
    for (int round = 0; round < 8; ++round) {
      ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        if (!MessageLoop(s, buf, static_cast<size_t>(n))) {
          ctx_.Log(text::kProcessError);
          end = true;
          break;
        }
        if (static_cast<size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n == 0) { end = true; break; }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      ctx_.Log(text::kRecvError);
      end = true;
      break;
    }
  }
  if (end) {
    ctx_.CloseSocket(s);
    ctx_.Disconnect(s);
    return;
  }
  platform::Lock g(s.lock);
  if (s.fd >= 0) {
    uint32_t want = platform::Poller::kRead | (s.inFlight ? platform::Poller::kWrite : 0);
    ctx_.clientPort.Rearm(s.fd, s.Key(), want);
  }
}

bool TMyWorkerThread::ContinueSend(ClientSession& s) {
  while (s.inFlight) {
    FixMessage* m = s.inFlight;
    ssize_t n = ::send(s.fd, m->data + s.inFlightOffset, m->length - s.inFlightOffset, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    s.inFlightOffset += static_cast<uint32_t>(n);
    if (s.inFlightOffset < m->length) return true;
    ++s.sendsCompleted;
    ctx_.FreeMessage(m);
    s.inFlight = nullptr;
    s.inFlightOffset = 0;
    s.lastSend = ctx_.clock.Ticks();
    ctx_.sendWork.Set();  // later messages may go now
  }
  return true;
}

bool TMyWorkerThread::MessageLoop(ClientSession& s, const char* bytes, size_t n) {
  fix::FixPacket& p = s.recvPacket;
  const int r = fix::FeedStream(p, bytes, n, [&](fix::FixPacket& msg) { return OnMessage(s, msg); });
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
      line.append(dump, d);
      ctx_.Log(line);
    }
    p.Clear();
  }
  return r == 0;
}

bool TMyWorkerThread::OnMessage(ClientSession& s, fix::FixPacket& p) {
  s.testPending = 0;
  const std::string_view type = fix::View(p).Value(3);
  {
    std::string line(text::kClientMessage);
    line.append(type).append("][").append(s.name).append("]");
    ctx_.clientMessages.Write(line);
  }
  if (type == "13300") {
    std::string line(text::kClientMessageShort);
    line.append(type).append("]").append(fix::GetField(p, "10285"));
    ctx_.Log(line);
  }
  const uint64_t now = ctx_.clock.Ticks();
  if (type != "A") {
    (void)fix::GetField(p, "34");  // read, not checked
    if (s.state.load() != kLoggedIn && type != "0") {
      ctx_.Log(text::kNotLoggedIn);
      return false;
    }
    s.lastReceive = now;
  } else {
    if (s.state.load() != kConnected) {
      ctx_.Log(text::kAlreadyLoggedIn);
      return false;
    }
    s.inboundCount = 1;
    s.outboundSeq = 1;
    s.lastReceive = now;
    s.state = kLoginUnderWay;
  }
  ++s.inboundCount;
  dispatcher_.Dispatch(s, p, type, scratch_);
  return true;
}

void TMyServerWorkerThread::Start() {
  thread_.Start([this] {
    platform::PollEvent ev[4];
    while (!thread_.Stopping()) ctx_.serverPort.Wait(ev, 4, -1);
  }, "relay-srvworker");
}

void TMyServerWorkerThread::Stop() {
  thread_.RequestStop();
  thread_.Join();
}

}  // namespace kx::relay
