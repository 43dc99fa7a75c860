#include "mailer/TcpTransport.h"

namespace kx::mailer {

bool TcpTransport::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  {
    std::lock_guard<std::mutex> g(m_);
    if (aborted_) return false;
  }
  platform::Socket s = platform::ConnectTcp(host, port, timeoutMs);
  if (!s.valid()) return false;
  std::lock_guard<std::mutex> g(m_);
  if (aborted_) return false;
  socket_ = std::move(s);
  return true;
}

int TcpTransport::Fd() {
  std::lock_guard<std::mutex> g(m_);
  return aborted_ ? -1 : socket_.fd();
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
  aborted_ = true;
  // Only a shutdown here: the worker may be inside a call on this descriptor, so closing it
  // could let the number be reused under that call. The worker closes it.
  socket_.Shutdown();
}

}  // namespace kx::mailer
