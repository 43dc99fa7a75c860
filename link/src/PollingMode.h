// How a link's threads wait between cycles. Wake-on-work is the normal mode: a thread with
// work is woken at once and the cycle period is only the longest wait. Literal sleeps exist
// only so the benchmark can show the difference.
#pragma once

namespace kx::link {

enum class PollingMode { kWakeOnWork, kLiteralSleeps };

void SetPollingModeForBenchmark(PollingMode mode);
PollingMode CurrentPollingMode();

}  // namespace kx::link
