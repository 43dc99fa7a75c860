#include "formula/calendar/CalendarFunctions.h"
#include "formula/calendar/CalendarTables.h"
#include "formula/calendar/DateNumber.h"

namespace formula::calendar {
namespace {

// Day of the month for the n-th day (1-based) of a lunar year, walking its month codes.
std::optional<int> WalkMonths(const LunarYearRecord& year, int n) {
  for (int code : year.codes) {
    switch (code) {
      case 1:
        if (n < 30) return n;
        n -= 29;
        break;
      case 2:
        if (n < 31) return n;
        n -= 30;
        break;
      case 3:
        if (n <= 58) return n > 29 ? n - 29 : n;
        n -= 58;
        break;
      case 4:
        if (n <= 59) return n > 29 ? n - 29 : n;
        n -= 59;
        break;
      case 5:
        if (n < 60) return n > 30 ? n - 30 : n;
        n -= 59;
        break;
      case 6:
        if (n <= 60) return n > 30 ? n - 30 : n;
        n -= 60;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // past the year's last month
}

// Day of the lunar month of day `dayNumber`, starting the search at lunar year `index`.
std::optional<int> LunarDayFrom(int index, int dayNumber) {
  const LunarYearRecord* year = LunarYearAt(index);
  if (year == nullptr) return std::nullopt;
  int n = dayNumber - LunarDaysBefore(index);
  if (n > year->length) {
    n -= year->length;
    year = LunarYearAt(++index);
    if (year == nullptr) return std::nullopt;
  }
  if (n < 1 || n > year->length) return std::nullopt;
  return WalkMonths(*year, n);
}

}  // namespace

std::optional<int> LunarDayOfDayNumber(int dayNumber) {
  if (dayNumber < 1 || dayNumber > LunarDaysBefore(kTableYears)) return std::nullopt;
  int index = 0;
  while (LunarDaysBefore(index + 1) < dayNumber) ++index;
  return LunarDayFrom(index, dayNumber);
}

std::optional<int> LunarDay(float date) {
  if (date < 0.0f || date > 1e12f) return std::nullopt;
  std::optional<DateParts> d = SplitDateNumber(date);
  if (!d || d->year < -99 || d->year > 50) return std::nullopt;
  const bool leap = (d->year + 100) % 4 == 0;
  if (!IsValidMonthDay(d->month, d->day, leap)) return std::nullopt;
  // 19 February 1901 is day 1; the year starts 365 days per year plus leap days after 1901.
  const int dayNumber = d->year * 365 + (d->year + 99) / 4 + 36135 +
                        DaysBeforeMonth(d->month, leap) + d->day - 49;
  // January and February mostly belong to the lunar year before.
  return LunarDayFrom(d->year + (d->month <= 2 ? 98 : 99), dayNumber);
}

}  // namespace formula::calendar
