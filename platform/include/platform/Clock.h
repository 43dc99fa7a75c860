// Tick counts and local time. Ticks are monotonic milliseconds (never wall time), so timers keep
// working when the system clock is set.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

// GetTickCount: milliseconds since an arbitrary start, monotonic.
uint64_t TickCount();

// GetLocalTime: broken-down local time with milliseconds.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
  int dayOfWeek;  // 0 = Sunday
};
LocalTime LocalNow();
LocalTime UtcNow();

// "hh:mm:ss zzz" as the relay's log lines start.
std::string FormatLogTime(const LocalTime& t);
// "YYYYMMDD" of a day log file.
std::string FormatDay(const LocalTime& t);

// Time source that components take so tests can drive timers without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t Ticks() const = 0;
  virtual LocalTime Local() const = 0;
};

class SystemClock final : public Clock {
 public:
  uint64_t Ticks() const override { return TickCount(); }
  LocalTime Local() const override { return LocalNow(); }
  static SystemClock& Instance();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t ticks = 1000000, LocalTime local = {2026, 1, 5, 9, 0, 0, 0, 1})
      : ticks_(ticks), local_(local) {}
  uint64_t Ticks() const override { return ticks_.load(); }
  LocalTime Local() const override {
    std::lock_guard<std::mutex> g(m_);
    return local_;
  }
  void Advance(uint64_t ms) { ticks_ += ms; }
  void SetLocal(const LocalTime& t) {
    std::lock_guard<std::mutex> g(m_);
    local_ = t;
  }

 private:
  std::atomic<uint64_t> ticks_;
  mutable std::mutex m_;
  LocalTime local_;
};

}  // namespace platform
