/*
 * Builds the simulator's binary frames and serves them from a loopback listener. An accept thread
 * gives each connection a Conn, owned by conns_, and a reader thread. The reader reassembles
 * frames from the byte stream and hands each whole one to OnFrame. OnFrame records every frame
 * with the connection's mark. Unless silenced, it then answers logins as scripted for their mark
 * and answers some requests itself. Writes to a connection go through Write under that
 * connection's writeLock. Each change a waiter checks notifies cv_, on which WaitFor and
 * WaitLoggedIn sleep.
 */
#include "sim/QuoteServer.h"

#include <chrono>
#include <cstring>

#include "platform/SocketAccept.h"

namespace kx::sim {
namespace {

// Stores little-endian: 0x1234 is written as 0x34 then 0x12, and Get16 reads it back the same way.
void Put16(QBytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Short frame: ':', the type byte, a 16-bit data length, then the data.
QBytes QFrame(uint8_t type, const QBytes& data) {
  QBytes b(4 + data.size());
  b[0] = ':';
  b[1] = type;
  Put16(b, 2, static_cast<uint16_t>(data.size()));
  if (!data.empty()) std::memcpy(b.data() + 4, data.data(), data.size());
  return b;
}

// Extended frame: ':', 'l', then a 16-bit type, flags and data length, making an 8-byte header.
QBytes QFrameEx(uint16_t type, uint16_t flags, const QBytes& data) {
  QBytes b(8 + data.size());
  b[0] = ':';
  b[1] = 'l';
  Put16(b, 2, type);
  Put16(b, 4, flags);
  Put16(b, 6, static_cast<uint16_t>(data.size()));
  if (!data.empty()) std::memcpy(b.data() + 8, data.data(), data.size());
  return b;
}

QBytes QLongFrame(uint8_t kind, uint16_t type, const QBytes& data) {
  // The 32-byte header is zero-filled. Only the 0xF9 marker, the kind, the type at offset 4 and
  // the length at offset 8 are set.
  QBytes b(32 + data.size(), 0);
  b[0] = 0xF9;
  b[1] = kind;
  Put16(b, 4, type);
  Put16(b, 8, static_cast<uint16_t>(data.size()));
  if (!data.empty()) std::memcpy(b.data() + 32, data.data(), data.size());
  return b;
}

// Carrier data is a 16-bit size followed by the block, inside an extended frame of type 0x7FFF.
// The compressed carrier differs only in flags 0xC0 and a size the caller gives.
QBytes QStoredCarrier(const QBytes& block) {
  QBytes data(2 + block.size());
  Put16(data, 0, static_cast<uint16_t>(block.size()));
  if (!block.empty()) std::memcpy(data.data() + 2, block.data(), block.size());
  return QFrameEx(0x7FFF, 0, data);
}

QBytes QCompressedCarrier(uint16_t total, const QBytes& compressed) {
  QBytes data(2 + compressed.size());
  Put16(data, 0, total);
  if (!compressed.empty()) std::memcpy(data.data() + 2, compressed.data(), compressed.size());
  return QFrameEx(0x7FFF, 0xC0, data);
}

QBytes QConcat(const std::vector<QBytes>& parts) {
  QBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

QuoteServer::QuoteServer() = default;
QuoteServer::~QuoteServer() { Stop(); }

bool QuoteServer::Start(uint16_t port) {
  listen_ = platform::ListenTcp("127.0.0.1", port, 16);
  if (!listen_.valid()) return false;
  port_ = platform::LocalPort(listen_.fd());
  acceptor_.Start([this] { AcceptLoop(&acceptor_); }, "qsim-accept");
  return true;
}

void QuoteServer::Stop() {
  // The acceptor is stopped first so conns_ cannot grow after the swap.
  acceptor_.Stop();
  std::vector<std::unique_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> g(m_);
    conns.swap(conns_);
  }
  // Every socket is shut down before any join, which ends each reader's pending receive so the
  // joins return.
  for (auto& c : conns) {
    c->reader.RequestStop();
    c->sock.Shutdown();
  }
  for (auto& c : conns) c->reader.Join();
  listen_.Close();
}

void QuoteServer::SetAnswer(int mark, const LoginAnswer& a) {
  std::lock_guard<std::mutex> g(m_);
  answers_[mark] = a;
}

void QuoteServer::AcceptLoop(platform::Thread* self) {
  while (!self->Stopping()) {
    platform::Socket s = platform::AcceptTcp(listen_.fd(), 100);
    if (!s.valid()) continue;
    platform::SetNoDelay(s.fd(), true);
    auto c = std::make_unique<Conn>();
    c->sock = std::move(s);
    // The raw pointer stays valid while conns_ owns the Conn, because the unique_ptr keeps it at
    // one address when the vector grows. The Conn is added before its reader starts.
    Conn* raw = c.get();
    {
      std::lock_guard<std::mutex> g(m_);
      conns_.push_back(std::move(c));
    }
    raw->reader.Start([this, raw] { ReadLoop(raw, &raw->reader); }, "qsim-read");
    cv_.notify_all();
  }
}

void QuoteServer::ReadLoop(Conn* c, platform::Thread* self) {
  QBytes buf;
  uint8_t chunk[65536];
  while (!self->Stopping()) {
    size_t got = 0;
    platform::IoResult r = platform::RecvSome(c->sock.fd(), chunk, sizeof chunk, 100, &got);
    // The 100 ms timeout lets the loop check for a stop request; any other failure, including a
    // closed socket, ends the connection.
    if (r == platform::IoResult::Timeout) continue;
    if (r != platform::IoResult::Ok) break;
    buf.insert(buf.end(), chunk, chunk + got);
    size_t at = 0;
    for (;;) {
      // A frame's length comes from its header. A second byte of 'l' means an 8-byte header with
      // the length at offset 6; anything else means a 4-byte header with the length at offset 2.
      // For ':' 0x12 05 00 the frame is 4 + 5 = 9 bytes. A partial frame waits in buf for more
      // bytes.
      size_t avail = buf.size() - at;
      if (avail < 4) break;
      const uint8_t* p = buf.data() + at;
      size_t len;
      if (p[0] != ':') { buf.clear(); at = 0; break; }  // a client never sends anything else
      if (p[1] == 'l') {
        if (avail < 8) break;
        len = 8 + Get16(p + 6);
      } else {
        len = 4 + Get16(p + 2);
      }
      if (avail < len) break;
      OnFrame(c, QBytes(p, p + len));
      at += len;
    }
    // Consumed frames are erased only after the loop, so p stays valid while frames are cut.
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(at));
  }
  // A closed connection counts as neither logged in nor alive, and waiters are woken to see this.
  c->loggedIn = false;
  c->alive = false;
  cv_.notify_all();
}

void QuoteServer::OnFrame(Conn* c, const QBytes& f) {
  uint8_t type = f[1];
  int mark = c->mark.load();
  // Logins are short frames of type 230 or 18. A type-230 frame of at least 82 bytes carries its
  // mark at byte 78; otherwise the mark is 1.
  bool isLogin = (f[0] == ':' && f[1] != 'l') && (type == 230 || type == 18);
  if (isLogin) mark = (type == 230 && f.size() >= 82) ? static_cast<int>(f[78]) : 1;
  {
    std::lock_guard<std::mutex> g(m_);
    // The frame is recorded with the login's new mark before the silent check, so silent mode
    // still shows every frame in Frames.
    frames_.push_back({mark, f});
  }
  cv_.notify_all();
  // Silent mode also leaves the connection's mark and logged-in state unchanged.
  if (silent_) return;
  if (isLogin) {
    c->mark = mark;
    // With no answer scripted for the mark, the default LoginAnswer applies: a bare type-20 frame,
    // which counts as a successful login.
    LoginAnswer a;
    {
      std::lock_guard<std::mutex> g(m_);
      auto it = answers_.find(mark);
      if (it != answers_.end()) a = it->second;
    }
    QBytes out;
    if (!a.servers.empty()) {
      // Each server name fills a zero-padded 20-byte slot and is cut at 20 bytes.
      QBytes list(a.servers.size() * 20, 0);
      for (size_t i = 0; i < a.servers.size(); ++i)
        std::memcpy(list.data() + i * 20, a.servers[i].data(), std::min<size_t>(a.servers[i].size(), 20));
      out = QConcat({out, QFrame(160, list)});
    }
    if (a.type == 230) {
      // Every information byte is infoByte except the 16-bit kind at the start and the 4-byte
      // little-endian status at data offset 1633.
      QBytes info(2 + 2300, a.infoByte);
      Put16(info, 0, a.kind);
      for (int i = 0; i < 4; ++i) info[2 + 1631 + i] = static_cast<uint8_t>(a.status >> (8 * i));
      out = QConcat({out, QFrame(230, info)});
    } else if (a.type != 0) {
      out = QConcat({out, QFrame(a.type, {})});
    }
    for (const auto& b : a.behind) out = QConcat({out, b});
    // Only types 7 and 20, and type 230 with status 0, mark the connection logged in. The list,
    // the answer and the trailing frames go out in one Write.
    bool ok = a.type == 7 || a.type == 20 || (a.type == 230 && a.status == 0);
    c->loggedIn = ok;
    if (!out.empty()) Write(c, out);
    cv_.notify_all();
    return;
  }
  // The extended test answer echoes the 4 bytes after the request's header and adds 4 bytes, the
  // first of them 1. Pings and other frames get no answer.
  if (f[1] == 'l' && f.size() >= 12 && Get16(f.data() + 2) == 0x0210) {
    QBytes data(8, 0);
    std::memcpy(data.data(), f.data() + 8, 4);
    data[4] = 1;
    Write(c, QFrameEx(0x4210, 0, data));
  } else if (f[1] == 0x01) {
    Write(c, QFrame(0x01, QBytes(36, 0)));
  } else if (f[1] == 0x0C) {
    Write(c, QFrame(0x0C, QBytes{1, 2, 3, 4}));
  }
}

void QuoteServer::Write(Conn* c, const QBytes& bytes) {
  // writeLock keeps a login answer and a concurrent Send from interleaving on the socket. In
  // one-byte mode each byte is its own send, stopping at the first failure.
  std::lock_guard<std::mutex> g(c->writeLock);
  if (slices_) {
    for (uint8_t b : bytes)
      if (platform::SendAll(c->sock.fd(), &b, 1, 5000) != platform::IoResult::Ok) return;
    return;
  }
  platform::SendAll(c->sock.fd(), bytes.data(), bytes.size(), 20000);
}

void QuoteServer::Send(int mark, const QBytes& bytes) {
  std::vector<Conn*> targets;
  {
    std::lock_guard<std::mutex> g(m_);
    for (auto& c : conns_)
      if (mark == kAnyMark || c->mark.load() == mark) targets.push_back(c.get());
  }
  for (Conn* c : targets) Write(c, bytes);
}

void QuoteServer::DropAll() {
  std::lock_guard<std::mutex> g(m_);
  // Shutdown ends the connection's reader, which then marks it not alive; the Conn stays in conns_
  // until Stop. Mark and login state are reset at once so Send and WaitLoggedIn stop matching it.
  for (auto& c : conns_) {
    c->sock.Shutdown();
    c->mark = -1;
    c->loggedIn = false;
  }
}

std::vector<ClientFrame> QuoteServer::Frames() {
  std::lock_guard<std::mutex> g(m_);
  return frames_;
}

// A frame counts under its second byte, so every extended frame counts as type 'l' rather than
// under its 16-bit type.
size_t QuoteServer::Count(uint8_t type) {
  std::lock_guard<std::mutex> g(m_);
  size_t n = 0;
  for (const auto& f : frames_)
    if (f.bytes.size() > 1 && f.bytes[1] == type) ++n;
  return n;
}

bool QuoteServer::WaitFor(uint8_t type, size_t count, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> g(m_);
  // The predicate recounts under m_ each time cv_ wakes. It returns true once count matching
  // frames exist and false at the deadline.
  return cv_.wait_until(g, deadline, [&] {
    size_t n = 0;
    for (const auto& f : frames_)
      if (f.bytes.size() > 1 && f.bytes[1] == type) ++n;
    return n >= count;
  });
}

// Dropped connections stay in conns_ until Stop but stop counting once their reader ends.
int QuoteServer::Connections() {
  std::lock_guard<std::mutex> g(m_);
  int n = 0;
  for (auto& c : conns_)
    if (c->alive) ++n;
  return n;
}

bool QuoteServer::WaitLoggedIn(int mark, int count, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> g(m_);
  // Counts connections whose current mark matches and whose last login was accepted; a drop or
  // close lowers the count.
  return cv_.wait_until(g, deadline, [&] {
    int n = 0;
    for (auto& c : conns_)
      if (c->loggedIn && c->mark == mark) ++n;
    return n >= count;
  });
}

}  // namespace kx::sim
