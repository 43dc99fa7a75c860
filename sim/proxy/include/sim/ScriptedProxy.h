// A proxy that follows a script, for the proxy dialects and misbehaviours no packaged proxy
// offers (SOCKS4A, replies split across segments, garbage, silence). Every connection runs the
// same script; the bytes its read steps took are recorded for checking.
//
//   ScriptedProxy p;
//   p.Read(8).ReadUntilNul().ReadUntilNul().ConnectSocks4aTarget()
//    .Write(std::string("\0\x5A\0\0\0\0\0\0", 8)).Pipe();
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "platform/Thread.h"

namespace kx::sim {

class ScriptedProxy {
 public:
  ScriptedProxy() = default;
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  // Script steps, run in order for every accepted connection.
  ScriptedProxy& Read(size_t n);           // exactly n bytes
  ScriptedProxy& ReadUntilNul();           // up to and including a NUL byte
  ScriptedProxy& ReadUntilBlankLine();     // up to and including "\r\n\r\n"
  // Sends bytes in `pieces` segments with gapMs between them (pieces > 1 splits the reply).
  ScriptedProxy& Write(const std::string& bytes, int pieces = 1, int gapMs = 0);
  ScriptedProxy& ConnectTo(const std::string& host, uint16_t port);
  // Connects to the name and port of the SOCKS4A request read so far.
  ScriptedProxy& ConnectSocks4aTarget();
  ScriptedProxy& Pipe();   // relays both ways until either side closes
  ScriptedProxy& Hang();   // keeps the connection open, sending nothing, until stopped

  bool Start(std::string* err = nullptr);  // on 127.0.0.1, a free port
  void Stop();
  uint16_t port() const { return port_; }
  // Bytes the read steps of the first connection took.
  std::string Received() const;
  int Connections() const { return connections_; }

 private:
  struct Step {
    enum Kind { kRead, kUntilNul, kUntilBlank, kWrite, kConnect, kConnectSocks4a, kPipe, kHang };
    explicit Step(Kind k, size_t count = 0) : kind(k), n(count) {}
    Kind kind;
    size_t n;
    std::string bytes;
    std::string host;
    uint16_t port = 0;
    int pieces = 1;
    int gapMs = 0;
  };
  void AcceptLoop();
  void Serve(platform::Socket client, bool first);
  bool ReadUntil(int fd, const std::string& end, std::string* got);

  std::vector<Step> steps_;
  platform::Socket listen_;
  uint16_t port_ = 0;
  platform::Thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex m_;  // guards received_ and workers_
  std::string received_;
  std::vector<std::unique_ptr<platform::Thread>> workers_;
};

}  // namespace kx::sim
