#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "formula/calendar/CalendarFunctions.h"
#include "formula/calendar/CalendarTables.h"

namespace formula::calendar {
namespace {

constexpr std::optional<int> kNone = std::nullopt;
const float kNaN = std::nanf("");
const float kInf = std::numeric_limits<float>::infinity();

TEST(CalendarTablesTest, ShouldHoldTheKnownRows) {
  const int terms1901[] = {6, 21, 4, 19, 6, 21, 5, 21, 6, 22, 6, 22, 8, 23, 8, 24, 8, 24, 9, 24, 8, 23, 8, 22};
  const int terms2014[] = {5, 20, 4, 19, 6, 21, 5, 20, 5, 21, 6, 21, 7, 23, 7, 23, 8, 23, 8, 23, 7, 22, 7, 22};
  for (int t = 1; t <= 24; ++t) {
    EXPECT_EQ(SolarTermDayOfMonth(1901, t), terms1901[t - 1]) << t;
    EXPECT_EQ(SolarTermDayOfMonth(2014, t), terms2014[t - 1]) << t;
  }
  struct Row {
    int year;
    int codes[12];
    int length;
  } rows[] = {
      {1901, {1, 2, 1, 1, 2, 1, 2, 1, 2, 2, 2, 1}, 354},
      {1903, {1, 2, 1, 2, 3, 2, 1, 1, 2, 2, 1, 2}, 383},
      {2014, {1, 2, 1, 2, 1, 2, 1, 2, 5, 2, 1, 2}, 384},
      // A leap-month year: 13 months, 384 days (leap third month of 30 days).
      {2050, {1, 2, 4, 1, 2, 1, 2, 2, 1, 2, 2, 1}, 384},
  };
  for (const Row& r : rows) {
    const LunarYearRecord* rec = LunarYearAt(r.year - kFirstTableYear);
    ASSERT_NE(rec, nullptr);
    for (int m = 0; m < 12; ++m) EXPECT_EQ(rec->codes[m], r.codes[m]) << r.year << " month " << m + 1;
    EXPECT_EQ(rec->length, r.length) << r.year;
  }
}

TEST(CalendarTablesTest, ShouldBeConsistentInEveryYear) {
  for (int i = 0; i < kTableYears; ++i) {
    const LunarYearRecord* rec = LunarYearAt(i);
    ASSERT_NE(rec, nullptr);
    int days = 0, leaps = 0;
    for (int code : rec->codes) {
      ASSERT_GT(LunarCodeDays(code), 0) << kFirstTableYear + i;
      days += LunarCodeDays(code);
      leaps += code >= 3 ? 1 : 0;
    }
    EXPECT_EQ(days, rec->length) << kFirstTableYear + i;
    EXPECT_LE(leaps, 1) << kFirstTableYear + i;
    EXPECT_EQ(LunarDaysBefore(i + 1) - LunarDaysBefore(i), rec->length);
    int previousMonthDay = 0;
    for (int t = 1; t <= 24; ++t) {
      const int d = SolarTermDayOfMonth(kFirstTableYear + i, t);
      // Two terms a month: the first between the 3rd and 9th, the second between the 18th and 24th.
      EXPECT_TRUE(t % 2 ? (d >= 3 && d <= 9) : (d >= 18 && d <= 24 && d > previousMonthDay))
          << kFirstTableYear + i << " term " << t << " day " << d;
      previousMonthDay = d;
    }
  }
  EXPECT_EQ(LunarYearAt(-1), nullptr);
  EXPECT_EQ(LunarYearAt(kTableYears), nullptr);
  EXPECT_EQ(LunarDaysBefore(kTableYears + 1), -1);
  EXPECT_EQ(SolarTermDayOfMonth(1900, 1), 0);
  EXPECT_EQ(SolarTermDayOfMonth(2051, 1), 0);
  EXPECT_EQ(SolarTermDayOfMonth(2014, 0), 0);
  EXPECT_EQ(SolarTermDayOfMonth(2014, 25), 0);
}

TEST(DateDiffTest, ShouldCountSignedDaysOrGiveNoValue) {
  struct Case {
    float first, second;
    std::optional<int> days;
  } cases[] = {
      {140101, 150101, 365},
      {150101, 140101, -365},
      {160101, 170101, 366},
      {140101, 140101, 0},
      {101, 990101, 36160},      // 2000-01-01 .. 2099-01-01
      {991231, 101, -36524},
      {0, 101, kNone},           // month 0
      {40228, 40301, 2},         // 2004 is a leap year
      {30228, 30301, 1},
      {40229, 40229, 0},
      {140101.7f, 140102.2f, 1},  // fractions truncate
      {140230, 140101, kNone},   // 30 February
      {150229, 150101, kNone},   // 29 February of a common year
      {141301, 140101, kNone},   // month 13
      {140100, 140101, kNone},   // day 0
      {1000101, 140101, kNone},  // year part 100
      {-140101, 140101, kNone},  // negative date
      {-1e14f, 140101, kNone},   // missing
      {140101, -1e14f, kNone},
      {kNaN, 140101, kNone},
      {140101, kInf, kNone},
      {3e9f, 140101, kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DateDiffDays(c.first, c.second), c.days) << c.first << " -> " << c.second;
}

TEST(LunarDayTest, ShouldGiveTheDayOfTheLunarMonthOrNoValue) {
  struct Case {
    float date;
    std::optional<int> day;
  } cases[] = {
      {140131, 1},    // lunar new year 2014
      {140130, 30},   // last day of the long twelfth month
      {141024, 1},    // leap ninth month of 2014 starts
      {141122, 1},    // tenth month of 2014 starts
      {101, 25},      // 2000-01-01 in the lunar year before
      {501231, 18},   // last date of the range
      {40229, 10},    // 29 February of a leap year
      {501232, kNone},
      {510101, kNone},   // beyond year part 50
      {150229, kNone},
      {141301, kNone},
      {140100, kNone},
      {-140131, kNone},
      {-0.5f, kNone},
      {-1e14f, kNone},
      {2e12f, kNone},
      {kNaN, kNone},
      {kInf, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(LunarDay(c.date), c.day) << c.date;
}

TEST(LunarDayTest, ShouldStayInsideTheTableForAnyDayNumber) {
  EXPECT_EQ(LunarDayOfDayNumber(1), 1);
  EXPECT_EQ(LunarDayOfDayNumber(0), kNone);
  EXPECT_EQ(LunarDayOfDayNumber(-5), kNone);
  EXPECT_EQ(LunarDayOfDayNumber(LunarDaysBefore(kTableYears)), 29);  // last day of lunar 2050
  EXPECT_EQ(LunarDayOfDayNumber(LunarDaysBefore(kTableYears) + 1), kNone);
}

TEST(SolarTermTest, ShouldNameTheTermFallingOnADate) {
  struct Case {
    float date;
    std::optional<int> term;
  } cases[] = {
      {1140105, 1},   {1140120, 2},   {1140106, 0},   {1141222, 24},   {1140621, 12},
      {10106, 1},     // 1901-01-06
      {1501222, 24},  // 2050-12-22
      {1000229, 0},   // 29 February 2000 is valid (year part 100)
      {1010229, kNone},
      {1511221, kNone},  // beyond 2050
      {1221, kNone},     // year part 0 (1900)
      {1141301, kNone},
      {1140100, kNone},
      {-1140105, kNone},
      {-1e14f, kNone},
      {kNaN, kNone},
      {1e10f, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(SolarTermOn(c.date), c.term) << c.date;
}

TEST(SolarTermTest, ShouldGiveTheDateNumberOfATermInAYear) {
  struct Case {
    float term;
    int year;
    std::optional<int> number;
  } cases[] = {
      {1, 2014, 140105},   {2, 2014, 140120},  {24, 2014, 141222},  {24.9f, 2014, 141222},
      {1, 1999, 990106},   {3, 1901, 10204},   {24, 2050, 501222},
      {0.9f, 2014, kNone}, {0, 2014, kNone},   {25, 2014, kNone},   {-1, 2014, kNone},
      {-1e14f, 2014, kNone}, {kNaN, 2014, kNone}, {kInf, 2014, kNone},
      {1, 1900, kNone},
      {1, 2051, kNone},  // no table row for 2051
  };
  for (const Case& c : cases) EXPECT_EQ(SolarTermDateNumber(c.term, c.year), c.number) << c.term << " " << c.year;
}

TEST(SolarTermTest, ShouldMeasureFromTheLastTermInDateNumbers) {
  struct Case {
    float date;
    std::optional<int> distance;
  } cases[] = {
      {140623, 2},    // term 12 on 21 June
      {140621, 0},
      {140620, 14},   // from term 11 on 6 June
      {140701, 80},   // 140701 - 140621: date numbers, not days
      {141231, 9},    // after the year's last term (22 December)
      {140105, 0},    // first term of the year
      {140104, 8882},  // before it: from 22 December 2013, 140104 - 131222
      {102, 8880},    // 2000-01-02, from 22 December 1999
      {501231, 9},
      {140229, kNone},  // never a 29 February
      {40229, kNone},
      {510101, kNone},  // 2051 is beyond the table
      {141301, kNone},
      {140100, kNone},
      {-140623, kNone},
      {-1e14f, kNone},
      {kNaN, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(SolarTermDistance(c.date), c.distance) << c.date;
}

}  // namespace
}  // namespace formula::calendar
