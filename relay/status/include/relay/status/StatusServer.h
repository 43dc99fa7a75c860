// The opt-in, read-only status endpoint of the relay: HTTP on a loopback port, answering
//   GET /status   the snapshot as JSON (application/json; charset=utf-8)
//   GET /metrics  the same in the Prometheus text format (text/plain; version=0.0.4)
// 404 for other paths, 405 for methods other than GET and HEAD, 400 for a malformed request.
// It serves the snapshot last published to it and never reaches into the relay itself. One
// connection at a time, each bounded (8 KiB request head, 2 s to send it, 2 s to take the answer),
// so a slow or silent client delays the next by at most a few seconds and never grows a store.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "platform/Thread.h"
#include "relay/status/StatusDocument.h"

namespace kx::relay {

// The key in "CTAinfo.ini" that turns the endpoint on: section "CTALOCAL", key "StatusPort",
// a port on 127.0.0.1 (1..65535). Missing, 0 or anything else: off.
inline constexpr const char* kStatusPortSection = "CTALOCAL";
inline constexpr const char* kStatusPortKey = "StatusPort";

// The port configured in the file at path, or 0 when the endpoint is off. *problem gets a short
// reason when the key is present but not a usable port.
uint16_t ConfiguredStatusPort(const std::string& iniPath, std::string* problem);

class StatusServer {
 public:
  StatusServer() = default;
  ~StatusServer() { Stop(); }
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port) and starts serving. False with *err when the
  // port cannot be taken.
  bool Start(uint16_t port, std::string* err);
  uint16_t port() const { return port_; }
  // Replaces the snapshot that requests are answered from (rendered once here, not per request).
  void Publish(const StatusFacts& facts);
  // Stops listening and joins the thread; an answer being sent is cut short.
  void Stop();

 private:
  void Serve();
  void Answer(platform::Socket& conn);

  platform::Socket listen_;
  uint16_t port_ = 0;
  platform::Thread thread_;
  // Guards json_ and metrics_; no other lock is taken while holding it.
  std::mutex mu_;
  std::string json_ = "{}\n";
  std::string metrics_;
};

}  // namespace kx::relay
