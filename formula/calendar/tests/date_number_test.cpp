/*
 * Tests SplitDateNumber, which truncates a float towards zero and splits it into year, month and
 * day parts. It gives no value for NaN, infinities and magnitudes that cannot be an int or lie far
 * outside any date. Also tests the month-length helpers, with and without a leap day.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/calendar/DateNumber.h"

namespace formula::calendar {
namespace {

// Parts keep the sign of the truncated value, as in -140101 giving -14, -1, -1. Rejecting such
// dates is left to IsValidMonthDay.
TEST(DateNumberTest, ShouldSplitByTruncationAndRejectWhatCannotBeAnInt) {
  struct Case {
    float value;
    bool present;
    int year, month, day;
  } cases[] = {
      {140101.0f, true, 14, 1, 1},
      {140101.9f, true, 14, 1, 1},      // fraction dropped
      {1140105.0f, true, 114, 1, 5},
      {0.0f, true, 0, 0, 0},
      {-0.9f, true, 0, 0, 0},           // truncates towards zero
      {-140101.0f, true, -14, -1, -1},  // negative month: never a valid date
      {-1e12f, false, 0, 0, 0},         // not missing, but far outside any date
      {-1.1e12f, false, 0, 0, 0},       // below it: missing
      {-1e14f, false, 0, 0, 0},         // the marker functions write
      {2147483648.0f, false, 0, 0, 0},  // 2^31 does not fit an int
      {1e12f, false, 0, 0, 0},
      {std::numeric_limits<float>::infinity(), false, 0, 0, 0},
      {-std::numeric_limits<float>::infinity(), false, 0, 0, 0},
      {std::nanf(""), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<DateParts> d = SplitDateNumber(c.value);
    ASSERT_EQ(d.has_value(), c.present);
    // An absent result has no fields to compare, so only presence is checked.
    if (!d) continue;
    EXPECT_EQ(d->year, c.year);
    EXPECT_EQ(d->month, c.month);
    EXPECT_EQ(d->day, c.day);
  }
}

// Month and day ranges are checked on both sides, including zero and negative values. A leap year
// admits 29 February but never the 30th.
TEST(DateNumberTest, ShouldKnowMonthLengthsWithAndWithoutLeapDay) {
  struct Case {
    int month, day;
    bool leap, valid;
  } cases[] = {
      {1, 31, false, true},  {1, 32, false, false}, {2, 28, false, true}, {2, 29, false, false},
      {2, 29, true, true},   {2, 30, true, false},  {4, 30, false, true}, {4, 31, false, false},
      {12, 31, false, true}, {13, 1, false, false}, {0, 1, false, false}, {1, 0, false, false},
      {-1, 5, false, false}, {6, -1, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidMonthDay(c.month, c.day, c.leap), c.valid) << c.month << "/" << c.day << " leap " << c.leap;
  EXPECT_EQ(DaysBeforeMonth(1, true), 0);
  // 31 days of January plus 28 of February gives 59. A leap year adds one day for every month
  // after February.
  EXPECT_EQ(DaysBeforeMonth(3, false), 59);
  EXPECT_EQ(DaysBeforeMonth(3, true), 60);
  EXPECT_EQ(DaysBeforeMonth(12, false), 334);
}

}  // namespace
}  // namespace formula::calendar
