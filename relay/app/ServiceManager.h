// What the relay tells a service manager (systemd) when it runs as a service: ready once the
// client port listens, the watchdog kept alive while every watched thread is alive or waiting,
// stopping when it begins to stop; and the day logs' lines into the journal. Outside a service (no notification socket) every call does
// nothing, as do builds without libsystemd.
#pragma once
#include <cstdint>
#include <string>

namespace kx::relay::program {

class ServiceManager {
 public:
  ServiceManager();
  // True when started by a service manager that listens for these notices.
  bool active() const { return active_; }
  // The interval at which KeepAlive must be called to stay inside the manager's watchdog
  // (half its time-out); 0 when no watchdog is set.
  uint64_t keepAliveMs() const { return keepAliveMs_; }
  void Ready(const std::string& statusText);
  void KeepAlive();
  // The manager's watchdog should fire: a thread is stuck (not waiting, no recent pass).
  void Stuck(const std::string& statusText);
  void Stopping();
  // True when the program's output goes to the journal (started by systemd with a journal).
  bool journal() const { return journal_; }
  // One day-log line (UTF-8) to the journal, marked with the log it came from.
  void Journal(const std::string& kind, const std::string& line);

 private:
  bool active_ = false;
  bool journal_ = false;
  uint64_t keepAliveMs_ = 0;
};

}  // namespace kx::relay::program
