/*
 * Reads the monotonic and wall clocks as broken-down local or UTC times, and formats them as
 * log-time and day strings.
 */
#include "platform/Clock.h"

#include <cstdio>
#include <ctime>

namespace platform {

uint64_t TickCount() {
  timespec ts{};
  // CLOCK_MONOTONIC is not moved by setting the wall clock, so differences of two ticks are true
  // elapsed milliseconds; its starting point is arbitrary.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// tm counts years from 1900 and months from 0, so both are shifted to calendar numbers;
// nanoseconds truncate to milliseconds.
static LocalTime FromTm(const tm& t, long nsec) {
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   static_cast<int>(nsec / 1000000), t.tm_wday};
}

LocalTime LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

LocalTime UtcNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  return FromTm(t, ts.tv_nsec);
}

std::string FormatLogTime(const LocalTime& t) {
  char buf[32];
  // For example 9:05:03 and 7 ms becomes "09:05:03 007".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %03d", t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

std::string FormatDay(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  return buf;
}

SystemClock& SystemClock::Instance() {
  static SystemClock c;
  return c;
}

}  // namespace platform
