// A console control handler (SetConsoleCtrlHandler) done safely: the handler only notes which
// signal came and writes one byte to a pipe (both async-signal-safe); the main loop waits on
// the pipe and does the stopping itself, outside the handler. No lock is ever taken in it.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace platform {

class StopSignals {
 public:
  StopSignals() = default;
  ~StopSignals();  // puts the default handling back and closes the pipe
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Catches these signals from now on (SIGINT, SIGTERM, ...). One instance per process; false
  // when another one is installed or the pipe cannot be made.
  bool Install(std::initializer_list<int> signals);
  // Waits up to timeoutMs for a caught signal: its number, or 0 on time-out. A signal that came
  // before the call is not lost.
  int Wait(uint32_t timeoutMs);
  // A descriptor that turns readable once a caught signal came (to watch beside other input);
  // -1 before Install.
  int fd() const;

 private:
  int signals_[8] = {};
  int count_ = 0;
  bool installed_ = false;
};

}  // namespace platform
