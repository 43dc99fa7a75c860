// A simulated trading client: connects to the relay over TCP, sends scrambled tag-value
// messages and reads the relay's answers. Uses only the platform and protocol layers, so it
// behaves like an independent client.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Socket.h"
#include "protocol/FixPacket.h"

namespace kx::sim {

// One received message: its fields in order.
struct Received {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string Get(const std::string& tag) const;
  std::string type() const { return Get("35"); }
};

class TradingClient {
 public:
  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs = 3000);
  void Close() { sock_.Close(); }
  int fd() const { return sock_.fd(); }
  // Builds and sends one message with the next sequence number.
  bool Send(const std::string& type, std::initializer_list<std::pair<std::string_view, std::string_view>> body,
            const std::string& account = "client");
  // The same with a body built at run time (scripts).
  bool SendFields(const std::string& type, const std::vector<std::pair<std::string_view, std::string_view>>& body,
                  const std::string& account = "client");
  bool SendRaw(const std::string& bytes);
  // Next message within timeoutMs; nullopt on time-out, close or a bad message.
  std::optional<Received> Receive(uint32_t timeoutMs);
  // Skips heartbeats and test requests until a message of the given type arrives.
  std::optional<Received> WaitFor(const std::string& type, uint32_t timeoutMs);
  // True when the relay closed the connection within timeoutMs.
  bool WaitClosed(uint32_t timeoutMs);
  bool closed() const { return closed_; }
  std::string lastError;

 private:
  platform::Socket sock_;
  fix::FixPacket packet_;
  std::deque<Received> ready_;  // messages received but not yet handed out
  bool broken_ = false;         // the relay sent something that is not a valid message
  uint32_t seq_ = 1;
  bool closed_ = false;
};

}  // namespace kx::sim
