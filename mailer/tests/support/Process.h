// Child processes for the tests: a peer that announces "PORT <n>" on its output and runs until
// stopped (by its process id, never by name), and programs run to their end within a bound.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx::mailer::testing {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] with argv and waits up to timeoutMs for its "PORT <n>" line.
  bool Start(const std::vector<std::string>& argv, uint32_t timeoutMs = 10000);
  uint16_t port() const { return port_; }
  // SIGTERM, then SIGKILL if it has not ended within a second; reaps it.
  void Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  uint16_t port_ = 0;
};

struct RunResult {
  bool finished = false;  // false: killed after the time-out
  int exitCode = -1;
  std::string output;     // standard output and error together
};

// Runs argv to its end, with extra "NAME=value" entries added to the environment; kills it
// after timeoutMs.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, uint32_t timeoutMs);

}  // namespace kx::mailer::testing
