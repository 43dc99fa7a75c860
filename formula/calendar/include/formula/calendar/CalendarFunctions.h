// The per-bar computations of the calendar formula functions, free of the formula engine so
// that they can be used and tested alone. Each takes the raw float operand of one bar and
// returns its result, or nothing when the bar has no value (the caller writes the missing-value
// marker then). None of them reads outside the built-in tables, whatever the input.
#pragma once
#include <optional>

namespace formula::calendar {

// Signed days from date `first` to date `second` (positive when second is later).
// Dates: Y = year - 2000, Y 0..99 (negative numbers never have a valid month), leap years
// when Y is divisible by 4. Empty when either operand is missing or not a valid date.
std::optional<int> DateDiffDays(float first, float second);

// Day of the lunar month (1..30) of a date with Y = year - 2000, Y 0..50, leap years as for
// DateDiffDays. Empty for a missing value, a value above 1e12 or an invalid date.
std::optional<int> LunarDay(float date);

// Day of the lunar month for a day counted from the first day of lunar year 1901
// (19 February 1901 = day 1) over the whole table (to the end of lunar year 2050).
// Empty outside the table.
std::optional<int> LunarDayOfDayNumber(int dayNumber);

// Number (1..24) of the solar term that falls on a date with Y = year - 1900, Y 1..150, leap
// years when Y is divisible by 4; 0 when no term falls on it. Empty for a missing or negative
// value or an invalid date.
std::optional<int> SolarTermOn(float date);

// Date number of solar term `term` (truncated, 1..24) in calendar year `year` (1901..2050):
// (year - 1900) * 10000 + month * 100 + day, less 1,000,000 when it reaches 1,000,000 (so
// years from 2000 on read as year - 2000). Empty for a bad term or a year outside the table.
std::optional<int> SolarTermDateNumber(float term, int year);

// Date number of `date` minus the date number of the last solar term on or before it, both
// with Y = year - 2000 (0 on a term day; a difference of date numbers, not of days). Dates:
// Y 0..50, no February 29. Before the year's first term the last term is term 24 of the year
// before, whose date number has year part Y - 1. Empty for a missing value or an invalid date.
std::optional<int> SolarTermDistance(float date);

}  // namespace formula::calendar
