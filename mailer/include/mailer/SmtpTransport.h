// The byte stream an SMTP session talks over. The session knows nothing of sockets, so it can
// be driven by a script in tests and by a TCP connection in the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::mailer {

class SmtpTransport {
 public:
  // Results of Recv besides a positive byte count.
  static constexpr long kClosed = 0;
  static constexpr long kTimeout = -1;
  static constexpr long kError = -2;

  virtual ~SmtpTransport() = default;
  // Opens the connection within timeoutMs; false on a name, socket or connect failure.
  virtual bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) = 0;
  // Sends all len bytes within timeoutMs; false on any failure (the connection is then closed).
  virtual bool Send(const char* data, size_t len, uint32_t timeoutMs) = 0;
  // Receives at most cap bytes, waiting at most timeoutMs: a count > 0, kClosed, kTimeout or
  // kError.
  virtual long Recv(char* buf, size_t cap, uint32_t timeoutMs) = 0;
  // Shuts the connection down in both directions and closes it; safe to call twice.
  virtual void Close() = 0;
};

}  // namespace kx::mailer
