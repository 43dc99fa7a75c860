/*
 * Holds the solar-term days and the lunar year layouts included from data files. At compile time
 * it turns the lunar data into records and a running day total. Every accessor range-checks its
 * arguments and answers 0, -1 or null outside the table.
 */
#include "formula/calendar/CalendarTables.h"

#include <array>

namespace formula::calendar {
namespace {

// Holds 24 days per year in term order, so term 1 of 1902 sits at index 24.
constexpr int8_t kSolarTermDays[kTableYears * kTermsPerYear] = {
#include "SolarTerms.inc"
};

// Holds 13 values per year: the twelve month codes, then the year's length in days.
constexpr int16_t kLunarYearData[kTableYears * 13] = {
#include "LunarYears.inc"
};

constexpr std::array<LunarYearRecord, kTableYears> MakeLunarYears() {
  std::array<LunarYearRecord, kTableYears> years{};
  for (int y = 0; y < kTableYears; ++y) {
    for (int m = 0; m < 12; ++m) years[y].codes[m] = static_cast<int8_t>(kLunarYearData[13 * y + m]);
    years[y].length = kLunarYearData[13 * y + 12];
  }
  return years;
}

constexpr std::array<LunarYearRecord, kTableYears> kLunarYears = MakeLunarYears();

// before[i] is the total length of lunar years 0..i-1, so before[0] is 0 and before[kTableYears]
// is the day count of the whole table.
constexpr std::array<int, kTableYears + 1> MakeDaysBefore() {
  std::array<int, kTableYears + 1> before{};
  for (int y = 0; y < kTableYears; ++y) before[y + 1] = before[y] + kLunarYears[y].length;
  return before;
}

constexpr std::array<int, kTableYears + 1> kDaysBefore = MakeDaysBefore();

}  // namespace

int SolarTermDayOfMonth(int year, int term) {
  if (year < kFirstTableYear || year > kLastTableYear || term < 1 || term > kTermsPerYear) return 0;
  return kSolarTermDays[kTermsPerYear * (year - kFirstTableYear) + term - 1];
}

const LunarYearRecord* LunarYearAt(int index) {
  if (index < 0 || index >= kTableYears) return nullptr;
  return &kLunarYears[index];
}

int LunarDaysBefore(int index) {
  if (index < 0 || index > kTableYears) return -1;
  return kDaysBefore[index];
}

// Codes 4 and 5 both cover 59 days, as 29 + 30 and 30 + 29.
int LunarCodeDays(int code) {
  switch (code) {
    case 1: return 29;
    case 2: return 30;
    case 3: return 58;
    case 4: return 59;
    case 5: return 59;
    case 6: return 60;
    default: return 0;
  }
}

}  // namespace formula::calendar
