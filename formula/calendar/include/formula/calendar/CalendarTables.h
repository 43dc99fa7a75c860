// Read-only access to the built-in calendar data for the years 1901 to 2050: the day of the
// month of every solar term and the month layout of every lunar year. Every accessor checks its
// arguments, so no caller can read outside the tables.
#pragma once
#include <cstdint>

namespace formula::calendar {

inline constexpr int kFirstTableYear = 1901;
inline constexpr int kLastTableYear = 2050;
inline constexpr int kTableYears = kLastTableYear - kFirstTableYear + 1;
inline constexpr int kTermsPerYear = 24;

// Day of the month (1..31) on which solar term `term` (1..24; term 2M-1 and 2M fall in month M)
// of calendar year `year` falls. 0 when year or term lies outside the table.
int SolarTermDayOfMonth(int year, int term);

// One lunar year: twelve month codes (1 short, 2 long, 3..6 a month followed by its leap month:
// 3 = 29+29, 4 = 29+30, 5 = 30+29, 6 = 30+30 days) and the year's length in days.
struct LunarYearRecord {
  int8_t codes[12];
  int16_t length;
};

// Record of lunar year kFirstTableYear + index (index 0..kTableYears-1), else null.
const LunarYearRecord* LunarYearAt(int index);

// Days of all lunar years before the one at `index` (0..kTableYears), counted from the first
// day of lunar year 1901 (19 February 1901); -1 for an index outside that range.
int LunarDaysBefore(int index);

// Days that a month code covers (29, 30, 58, 59 or 60); 0 for an unknown code.
int LunarCodeDays(int code);

}  // namespace formula::calendar
