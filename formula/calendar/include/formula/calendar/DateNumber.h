// Date numbers of the formula language: Y * 10000 + M * 100 + D read from a float by truncation,
// Y being the year counted from a base year that depends on the function.
#pragma once
#include <optional>

namespace formula::calendar {

// Anything below this is a missing value.
inline constexpr float kMissingBelow = -1e12f;

// The three parts of a date number; month and day are not yet checked.
struct DateParts {
  int year;   // year part, the integer quotient by 10000
  int month;  // may be 0 or negative for a bad number
  int day;
};

// Truncates `value` to an integer and splits it. Empty for a missing value (below -1e12), for
// NaN and for values that do not fit an int (so no out-of-range conversion ever happens).
std::optional<DateParts> SplitDateNumber(float value);

// Truncates `value` to an int when it is a present, finite value that fits an int.
std::optional<int> TruncateToInt(float value);

// Days in `month` (1..12), February having 29 when `leap`; 0 for a month outside 1..12.
int DaysInMonth(int month, bool leap);

// True when month is 1..12 and day is 1..DaysInMonth(month, leap).
bool IsValidMonthDay(int month, int day, bool leap);

// Days of the months before `month` (1..12) in a year, February counting 29 when `leap`.
int DaysBeforeMonth(int month, bool leap);

}  // namespace formula::calendar
