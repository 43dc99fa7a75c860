/*
 * Sets the wall clock from Unix seconds plus 0..999 ms and rejects anything outside that range;
 * synchronisation is false on an adjtimex failure, TIME_ERROR or STA_UNSYNC.
 */
#include "platform/SystemClockSet.h"

#include <sys/timex.h>
#include <time.h>

namespace platform {

bool SetSystemClock(int64_t unixSeconds, int milliseconds) {
  if (unixSeconds < 0 || milliseconds < 0 || milliseconds > 999) return false;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(unixSeconds);
  ts.tv_nsec = static_cast<long>(milliseconds) * 1000000L;
  return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

bool SystemClockSynchronised() {
  timex tx{};
  int state = ::adjtimex(&tx);
  return state != -1 && state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
}

}  // namespace platform
