// SmtpTransport over a TCP connection with bounded waits. Abort() may be called from another
// thread: it wakes a send or receive that is waiting and makes every later call fail, so the
// owner can stop the worker without waiting for the server. A connect in progress is not
// interrupted; it ends within its own time-out.
#pragma once
#include <mutex>

#include "mailer/SmtpTransport.h"
#include "platform/Socket.h"

namespace kx::mailer {

class TcpTransport final : public SmtpTransport {
 public:
  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override;
  bool Send(const char* data, size_t len, uint32_t timeoutMs) override;
  long Recv(char* buf, size_t cap, uint32_t timeoutMs) override;
  void Close() override;
  void Abort();

 private:
  int Fd();
  // Guards socket_ and aborted_; nothing else is locked while holding it.
  std::mutex m_;
  platform::Socket socket_;
  bool aborted_ = false;
};

}  // namespace kx::mailer
