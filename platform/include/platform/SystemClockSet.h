// Setting the machine's clock (SetLocalTime), and whether a time service already keeps it.
#pragma once
#include <cstdint>

namespace platform {

// SetLocalTime: sets the system clock to unixSeconds + milliseconds. False when refused
// (no permission, time out of range). Never raises privileges.
bool SetSystemClock(int64_t unixSeconds, int milliseconds);

// True when the kernel reports the clock as synchronised by a time service.
bool SystemClockSynchronised();

}  // namespace platform
