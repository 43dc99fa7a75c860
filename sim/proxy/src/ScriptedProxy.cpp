/*
 * Runs a fixed list of steps, built by chained calls before Start, against each connection a local
 * listener accepts. The step list is read by workers without a lock, so every step is added before
 * Start. An accept thread starts one worker thread per client. Each worker walks the steps in
 * order (reading, writing, connecting onward, relaying) and ends the connection at the first step
 * that fails. Bytes taken by read steps collect per connection for the SOCKS4A target step, and
 * for the first connection also in received_ under m_.
 */
#include "sim/ScriptedProxy.h"

#include <chrono>
#include <thread>

#include "platform/BrokenPipe.h"
#include "platform/SocketAccept.h"

namespace kx::sim {
namespace {
// Bounds each receive, send or connect of a step to ten seconds; a peer silent for longer fails
// the step and ends the connection.
constexpr uint32_t kStepMs = 10000;  // longest wait of one step
}

ScriptedProxy::~ScriptedProxy() { Stop(); }

ScriptedProxy& ScriptedProxy::Read(size_t n) { steps_.emplace_back(Step::kRead, n); return *this; }
ScriptedProxy& ScriptedProxy::ReadUntilNul() { steps_.emplace_back(Step::kUntilNul); return *this; }
ScriptedProxy& ScriptedProxy::ReadUntilBlankLine() { steps_.emplace_back(Step::kUntilBlank); return *this; }
ScriptedProxy& ScriptedProxy::Write(const std::string& bytes, int pieces, int gapMs) {
  Step s(Step::kWrite);
  s.bytes = bytes;
  // A piece count below 1 becomes 1, which keeps the piece-size division in Serve from dividing by
  // zero.
  s.pieces = pieces < 1 ? 1 : pieces;
  s.gapMs = gapMs;
  steps_.push_back(s);
  return *this;
}
ScriptedProxy& ScriptedProxy::ConnectTo(const std::string& host, uint16_t port) {
  Step s(Step::kConnect);
  s.host = host;
  s.port = port;
  steps_.push_back(s);
  return *this;
}
ScriptedProxy& ScriptedProxy::ConnectSocks4aTarget() { steps_.emplace_back(Step::kConnectSocks4a); return *this; }
ScriptedProxy& ScriptedProxy::Pipe() { steps_.emplace_back(Step::kPipe); return *this; }
ScriptedProxy& ScriptedProxy::Hang() { steps_.emplace_back(Step::kHang); return *this; }

bool ScriptedProxy::Start(std::string* err) {
  platform::IgnoreBrokenPipeSignal();
  listen_ = platform::ListenTcp("127.0.0.1", 0, 16, err);
  if (!listen_.valid()) return false;
  port_ = platform::LocalPort(listen_.fd());
  acceptThread_.Start([this] { AcceptLoop(); }, "proxy-accept");
  return true;
}

void ScriptedProxy::Stop() {
  // Set first so workers leave their Pipe and Hang loops and stop between steps. The accept thread
  // is stopped next so no worker can be added after the swap.
  stopping_ = true;
  acceptThread_.Stop();
  std::vector<std::unique_ptr<platform::Thread>> w;
  {
    std::lock_guard<std::mutex> g(m_);
    // The workers are stopped outside m_, because AcceptLoop takes m_ to add them.
    w.swap(workers_);
  }
  for (auto& t : w) t->Stop();
  listen_.Close();
}

std::string ScriptedProxy::Received() const {
  std::lock_guard<std::mutex> g(m_);
  return received_;
}

void ScriptedProxy::AcceptLoop() {
  while (!acceptThread_.Stopping()) {
    platform::Socket c = platform::AcceptTcp(listen_.fd(), 50);
    if (!c.valid()) continue;
    // Only the connection counted first records into received_; the same counter backs
    // Connections().
    bool first = connections_++ == 0;
    auto t = std::make_unique<platform::Thread>();
    // The socket is moved into a shared holder so the lambda stays copyable; Serve moves the
    // socket out of it once.
    auto holder = std::make_shared<platform::Socket>(std::move(c));
    t->Start([this, holder, first] { Serve(std::move(*holder), first); }, "proxy-conn");
    std::lock_guard<std::mutex> g(m_);
    workers_.push_back(std::move(t));
  }
}

// Reads one byte at a time so nothing past the terminator is consumed; that byte stays for the
// next step. Gives up with false on a timeout or receive error, or after 65536 bytes without the
// terminator, and leaves whatever arrived in got.
bool ScriptedProxy::ReadUntil(int fd, const std::string& end, std::string* got) {
  while (got->size() < 65536) {
    char c;
    if (platform::RecvExact(fd, &c, 1, kStepMs) != platform::IoResult::Ok) return false;
    got->push_back(c);
    if (got->size() >= end.size() && got->compare(got->size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

void ScriptedProxy::Serve(platform::Socket client, bool first) {
  int fd = client.fd();
  std::string all;  // everything the read steps took on this connection
  platform::Socket target;
  for (const Step& s : steps_) {
    if (stopping_) return;
    std::string got;
    bool ok = true;
    switch (s.kind) {
      case Step::kRead:
        got.resize(s.n);
        ok = platform::RecvExact(fd, got.data(), s.n, kStepMs) == platform::IoResult::Ok;
        break;
      case Step::kUntilNul: ok = ReadUntil(fd, std::string(1, '\0'), &got); break;
      case Step::kUntilBlank: ok = ReadUntil(fd, "\r\n\r\n", &got); break;
      case Step::kWrite: {
        // Ceiling division gives the piece size. Eight bytes in 3 pieces gives per = 3, sent as 3,
        // 3 and 2 bytes. An empty string sends nothing.
        size_t per = (s.bytes.size() + static_cast<size_t>(s.pieces) - 1) / static_cast<size_t>(s.pieces);
        for (size_t off = 0; ok && off < s.bytes.size(); off += per) {
          // The gap is slept only between pieces, never before the first.
          if (off && s.gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(s.gapMs));
          size_t n = std::min(per, s.bytes.size() - off);
          ok = platform::SendAll(fd, s.bytes.data() + off, n, kStepMs) == platform::IoResult::Ok;
        }
        break;
      }
      case Step::kConnect: target = platform::ConnectTcp(s.host, s.port, kStepMs); ok = target.valid(); break;
      case Step::kConnectSocks4a: {
        // 04 01 port(2) 0.0.0.x userid NUL name NUL
        if (all.size() < 10) { ok = false; break; }
        // The port is big-endian in bytes 2 and 3, so 0x1F 0x90 gives 8080. The user id starts at
        // offset 8 and ends at the first NUL after it. The host name runs from there to the next
        // NUL, or to the end of what was read.
        uint16_t port = static_cast<uint16_t>((static_cast<uint8_t>(all[2]) << 8) | static_cast<uint8_t>(all[3]));
        size_t u = all.find('\0', 8);
        std::string name = u == std::string::npos ? "" : all.substr(u + 1, all.find('\0', u + 1) - u - 1);
        target = platform::ConnectTcp(name, port, kStepMs);
        ok = target.valid();
        break;
      }
      case Step::kPipe: {
        char buf[16384];
        while (!stopping_) {
          bool moved = false;
          // Each pass polls the client, then the target, for 5 ms each and forwards what one read
          // returns. A close, an error or a failed send on either side ends the connection.
          for (auto [from, to] : {std::pair{fd, target.fd()}, std::pair{target.fd(), fd}}) {
            if (!platform::WaitReadable(from, 5)) continue;
            size_t n = 0;
            if (platform::RecvSome(from, buf, sizeof buf, 0, &n) != platform::IoResult::Ok || n == 0) return;
            if (platform::SendAll(to, buf, n, kStepMs) != platform::IoResult::Ok) return;
            moved = true;
          }
          (void)moved;
        }
        return;
      }
      case Step::kHang:
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    // A step's bytes are kept even when it failed, so a partial ReadUntil still shows in Received
    // for the first connection.
    all += got;
    if (first && !got.empty()) {
      std::lock_guard<std::mutex> g(m_);
      received_ += got;
    }
    if (!ok) return;
  }
}

}  // namespace kx::sim
