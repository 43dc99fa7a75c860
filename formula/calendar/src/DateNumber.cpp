#include "formula/calendar/DateNumber.h"

#include <cmath>

namespace formula::calendar {
namespace {
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
}  // namespace

std::optional<int> TruncateToInt(float value) {
  if (std::isnan(value) || value < kMissingBelow) return std::nullopt;
  // 2^31 is exact as a float; anything at or beyond it cannot be converted without overflow.
  if (value >= 2147483648.0f || value <= -2147483648.0f) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<DateParts> SplitDateNumber(float value) {
  std::optional<int> n = TruncateToInt(value);
  if (!n) return std::nullopt;
  int rest = *n % 10000;  // negative for a negative number, so its month never passes
  return DateParts{*n / 10000, rest / 100, rest % 100};
}

int DaysInMonth(int month, bool leap) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidMonthDay(int month, int day, bool leap) {
  return day >= 1 && day <= DaysInMonth(month, leap);
}

int DaysBeforeMonth(int month, bool leap) {
  if (month <= 1) return 0;
  if (month > 13) month = 13;
  return kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0);
}

}  // namespace formula::calendar
