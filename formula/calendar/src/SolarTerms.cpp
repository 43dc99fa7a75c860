/*
 * Solar-term functions over the term days of CalendarTables, each with its own year base.
 * SolarTermOn reads year parts from 1900 and SolarTermDistance reads them from 2000.
 * SolarTermDateNumber builds from 1900, then folds years from 2000 on into the 2000 base. A year
 * outside the table gets a day of 0 from SolarTermDayOfMonth.
 */
#include "formula/calendar/CalendarFunctions.h"
#include "formula/calendar/CalendarTables.h"
#include "formula/calendar/DateNumber.h"

namespace formula::calendar {
namespace {

// Terms 2M-1 and 2M share month M, so terms 23 and 24 give 12.
int TermMonth(int term) { return (term + 1) / 2; }

// Date number of a term with the year part counted from 2000.
int TermDateNumberFrom2000(int year, int term) {
  return (year - 2000) * 10000 + TermMonth(term) * 100 + SolarTermDayOfMonth(year, term);
}

}  // namespace

std::optional<int> SolarTermOn(float date) {
  if (date < 0.0f) return std::nullopt;
  std::optional<DateParts> d = SplitDateNumber(date);
  if (!d || d->year < 1 || d->year > 150) return std::nullopt;
  if (!IsValidMonthDay(d->month, d->day, d->year % 4 == 0)) return std::nullopt;
  const int year = 1900 + d->year;
  const int first = 2 * d->month - 1;
  if (d->day == SolarTermDayOfMonth(year, first)) return first;
  if (d->day == SolarTermDayOfMonth(year, first + 1)) return first + 1;
  return 0;
}

// For 2025, term 24 gives 1,251,200 plus its day, which folds to 251,200 plus the day. A 1999 term
// stays below 1,000,000 and is unchanged.
std::optional<int> SolarTermDateNumber(float term, int year) {
  std::optional<int> t = TruncateToInt(term);
  if (!t || *t < 1 || *t > kTermsPerYear) return std::nullopt;
  // The table ends with 2050; a later year has no term dates to give.
  if (year < kFirstTableYear || year > kLastTableYear) return std::nullopt;
  int number = (year - 1900) * 10000 + TermMonth(*t) * 100 + SolarTermDayOfMonth(year, *t);
  if (number >= 1000000) number -= 1000000;
  return number;
}

std::optional<int> SolarTermDistance(float date) {
  std::optional<DateParts> d = SplitDateNumber(date);
  if (!d || d->year < -99 || d->year > kLastTableYear - 2000) return std::nullopt;
  // Leap is passed as false, so February 29 is refused in every year.
  if (!IsValidMonthDay(d->month, d->day, false)) return std::nullopt;
  const int year = 2000 + d->year;
  if (year < kFirstTableYear + 1) return std::nullopt;  // needs the year before in the table
  const int number = d->year * 10000 + d->month * 100 + d->day;
  int term = 1;
  while (term <= kTermsPerYear && TermDateNumberFrom2000(year, term) <= number) ++term;
  // Before term 1 the year part drops by one: a date of 140103 against a term 24 at 131222 gives
  // 8,881, not a count of days.
  if (term == 1) return number - TermDateNumberFrom2000(year - 1, kTermsPerYear);
  return number - TermDateNumberFrom2000(year, term - 1);
}

}  // namespace formula::calendar
