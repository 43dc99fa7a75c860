#include "mailer/TcpTransport.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <thread>

#include "platform/HostLookup.h"

namespace kx::mailer {

// What a lookup thread and the transport share; it lives as long as either holds it.
struct TcpTransport::PendingLookup {
  // Guards everything below; no other lock is taken while holding it.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool cancelled = false;
  bool ok = false;
  uint32_t addr = 0;
};

TcpTransport::TcpTransport(Lookup lookup) : lookup_(lookup ? std::move(lookup) : Lookup(platform::LookupIPv4)) {}

TcpTransport::~TcpTransport() = default;

bool TcpTransport::Resolve(const std::string& host, uint32_t timeoutMs, uint32_t* addr) {
  if (platform::ParseDottedIPv4(host, addr)) return true;
  auto p = std::make_shared<PendingLookup>();
  {
    std::lock_guard<std::mutex> g(m_);
    if (aborted_.load()) return false;
    pending_ = p;
  }
  std::thread t;
  try {
    t = std::thread([p, lookup = lookup_, host] {
      uint32_t a = 0;
      bool ok = lookup(host, &a);
      std::lock_guard<std::mutex> g(p->m);
      p->ok = ok;
      p->addr = a;
      p->done = true;
      p->cv.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> g(m_);
    pending_.reset();
    return false;
  }
  bool ok = false;
  {
    std::unique_lock<std::mutex> g(p->m);
    p->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return p->done || p->cancelled; });
    if (p->done && !p->cancelled) {
      ok = p->ok;
      *addr = p->addr;
    }
  }
  {
    std::lock_guard<std::mutex> g(m_);
    pending_.reset();
  }
  // A finished lookup is joined; one still in the name service is left to end by itself.
  bool finished;
  {
    std::lock_guard<std::mutex> g(p->m);
    finished = p->done;
  }
  if (finished)
    t.join();
  else
    t.detach();
  return ok;
}

bool TcpTransport::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  if (aborted_.load()) return false;
  const auto start = std::chrono::steady_clock::now();
  uint32_t addr = 0;
  if (!Resolve(host, timeoutMs, &addr)) return false;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  uint32_t left = spent >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent);
  // The address as dotted text: the connect then needs no second lookup.
  const auto* b = reinterpret_cast<const unsigned char*>(&addr);
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  platform::Socket s = platform::ConnectTcp(dotted, port, left, nullptr, &aborted_);
  if (!s.valid()) return false;
  std::lock_guard<std::mutex> g(m_);
  if (aborted_.load()) return false;
  socket_ = std::move(s);
  return true;
}

int TcpTransport::Fd() {
  std::lock_guard<std::mutex> g(m_);
  return aborted_.load() ? -1 : socket_.fd();
}

bool TcpTransport::Send(const char* data, size_t len, uint32_t timeoutMs) {
  int fd = Fd();
  if (fd < 0) return false;
  if (platform::SendAll(fd, data, len, timeoutMs) == platform::IoResult::Ok) return true;
  Close();
  return false;
}

long TcpTransport::Recv(char* buf, size_t cap, uint32_t timeoutMs) {
  int fd = Fd();
  if (fd < 0) return kError;
  size_t got = 0;
  switch (platform::RecvSome(fd, buf, cap, timeoutMs, &got)) {
    case platform::IoResult::Ok: return static_cast<long>(got);
    case platform::IoResult::Timeout: return kTimeout;
    case platform::IoResult::Closed: return kClosed;
    case platform::IoResult::Error: break;
  }
  return kError;
}

void TcpTransport::Close() {
  std::lock_guard<std::mutex> g(m_);
  socket_.Shutdown();
  socket_.Close();
}

void TcpTransport::Abort() {
  std::lock_guard<std::mutex> g(m_);
  aborted_.store(true);
  if (pending_) {
    std::lock_guard<std::mutex> lg(pending_->m);
    pending_->cancelled = true;
    pending_->cv.notify_all();
  }
  // Only a shutdown here: the worker may be inside a call on this descriptor, so closing it
  // could let the number be reused under that call. The worker closes it.
  socket_.Shutdown();
}

}  // namespace kx::mailer
