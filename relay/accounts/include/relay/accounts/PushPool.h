// The polling thread: keeps the accounts behind a logged-in client working. Each pass logs in
// again the accounts whose links dropped and runs the status polls of the accounts whose trade
// servers do not push; the pass says how long until it has work again, and the thread waits
// that long (at most maxWaitMs) on its wake event, so an idle relay costs nothing.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "relay/RelayContext.h"

namespace kx::relay {

class TMyThread_PushPool {
 public:
  // pass: one pass over every account; returns the ms until the next work falls due.
  TMyThread_PushPool(platform::Clock& clock, std::function<uint32_t()> pass, uint32_t maxWaitMs = 1000)
      : clock_(clock), pass_(std::move(pass)), maxWaitMs_(maxWaitMs) {}
  ~TMyThread_PushPool() { Stop(); }
  TMyThread_PushPool(const TMyThread_PushPool&) = delete;
  TMyThread_PushPool& operator=(const TMyThread_PushPool&) = delete;

  // Starts the thread once; later calls do nothing.
  void Start();
  // Asks the loop to end, wakes it and joins it; the pass under way is finished first.
  void Stop();
  // Ends the current wait at once: something has work for the next pass (any thread).
  void Wake() { wake_.Set(); }
  bool Running() const { return thread_.Running(); }

  // For the watchdog: lastPass is the tick of the last pass begun, completedPassStart the
  // tick at which the last completed pass began, blocked is true while the thread waits.
  const ThreadMark& mark() const { return mark_; }

 private:
  void Run();
  platform::Clock& clock_;
  std::function<uint32_t()> pass_;
  const uint32_t maxWaitMs_;
  platform::Event wake_{false, false};
  ThreadMark mark_;
  platform::Thread thread_;
};

}  // namespace kx::relay
