#include "formula/calendar/CalendarFunctions.h"
#include "formula/calendar/DateNumber.h"

namespace formula::calendar {
namespace {

// Year part counted from 2000; every fourth year from 2000 is a leap year in this range.
bool IsLeapFrom2000(int y) { return (y + 100) % 4 == 0; }

// Leap years among year parts 0..y-1 (valid dates have y >= 0).
int LeapYearsBefore(int y) { return (y + 3) / 4; }

std::optional<DateParts> ReadDate(float value) {
  std::optional<DateParts> d = SplitDateNumber(value);
  if (!d || d->year < -99 || d->year > 99) return std::nullopt;
  if (!IsValidMonthDay(d->month, d->day, IsLeapFrom2000(d->year))) return std::nullopt;
  return d;
}

int DayOfYear(const DateParts& d) {
  return DaysBeforeMonth(d.month, IsLeapFrom2000(d.year)) + d.day;
}

bool Later(const DateParts& a, const DateParts& b) {
  if (a.year != b.year) return a.year > b.year;
  if (a.month != b.month) return a.month > b.month;
  return a.day > b.day;
}

}  // namespace

std::optional<int> DateDiffDays(float first, float second) {
  std::optional<DateParts> a = ReadDate(first);
  std::optional<DateParts> b = ReadDate(second);
  if (!a || !b) return std::nullopt;
  const bool forward = !Later(*a, *b);
  const DateParts& early = forward ? *a : *b;
  const DateParts& late = forward ? *b : *a;
  int days = (late.year - early.year) * 365 + LeapYearsBefore(late.year) - LeapYearsBefore(early.year);
  days += DayOfYear(late) - DayOfYear(early);
  return forward ? days : -days;
}

}  // namespace formula::calendar
