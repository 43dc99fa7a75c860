#include "relay/accounts/PushPool.h"

#include <algorithm>

namespace kx::relay {

void TMyThread_PushPool::Start() {
  if (thread_.Running()) return;
  thread_.Start([this] { Run(); }, "relay-pushpool");
}

void TMyThread_PushPool::Stop() {
  thread_.RequestStop();
  wake_.Set();
  thread_.Join();
}

void TMyThread_PushPool::Run() {
  while (!thread_.Stopping()) {
    const uint64_t start = clock_.Ticks();
    mark_.Pass(start);
    const uint32_t due = pass_();
    mark_.completedPassStart = start;
    if (thread_.Stopping()) break;
    // A pass that has work due at once still yields for 1 ms, so a deadline that keeps
    // falling due cannot turn the loop into a spin.
    const uint32_t wait = std::clamp<uint32_t>(due, 1, maxWaitMs_);
    mark_.BeginWait(clock_.Ticks());
    wake_.Wait(wait);
    mark_.EndWait(clock_.Ticks());
  }
}

}  // namespace kx::relay
