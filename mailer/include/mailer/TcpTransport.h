// SmtpTransport over a TCP connection with bounded waits. Abort() may be called from another
// thread: it ends a host lookup or a connect in progress within a fraction of a second, wakes a
// send or receive that is waiting, and makes every later call fail, so the owner can stop the
// worker without waiting for the server or the name service.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mailer/SmtpTransport.h"
#include "platform/Socket.h"

namespace kx::mailer {

class TcpTransport final : public SmtpTransport {
 public:
  // Resolves a host name to an IPv4 address (network order); false when it does not resolve.
  using Lookup = std::function<bool(const std::string& host, uint32_t* addr)>;

  // lookup: the name service to ask (the system's by default). It runs on a thread of its own
  // that an abort leaves behind, since a lookup cannot be interrupted; the thread then ends
  // with the lookup and touches nothing of this object.
  explicit TcpTransport(Lookup lookup = {});
  ~TcpTransport() override;

  // The host name is looked up (a dotted address is taken as it is); the lookup and the
  // connect together end within timeoutMs.
  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override;
  bool Send(const char* data, size_t len, uint32_t timeoutMs) override;
  long Recv(char* buf, size_t cap, uint32_t timeoutMs) override;
  void Close() override;
  void Abort();

 private:
  struct PendingLookup;
  bool Resolve(const std::string& host, uint32_t timeoutMs, uint32_t* addr);
  int Fd();

  Lookup lookup_;
  // Guards socket_ and pending_; the only lock taken while holding it is a pending lookup's own.
  std::mutex m_;
  platform::Socket socket_;
  std::shared_ptr<PendingLookup> pending_;
  // Set once, under m_; read without it by the connect's waits.
  std::atomic<bool> aborted_{false};
};

}  // namespace kx::mailer
