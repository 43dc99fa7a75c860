/*
 * Tests the series wrappers over the calendar functions. Each wrapper writes only bars first..last
 * of its output buffer and writes kNoValue for dates that have no value. Each refuses a bad range
 * or a null series with kSeriesBadArgument before writing anything, and LSolarTermDate dates terms
 * in the year the given clock reports. The last test reruns the table generator into a temporary
 * directory and compares its files byte for byte with the committed ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formula/calendar/CalendarSeries.h"

namespace formula::calendar {
namespace {

// No function writes this value here, so a bar that still holds it was left untouched.
constexpr float kSentinel = 12345.0f;

// Copies the float's bytes into an integer, so the comparison checks the exact bit pattern rather
// than float equality.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(CalendarSeriesTest, ShouldWriteTheMissingMarkerWithItsExactBits) {
  EXPECT_EQ(Bits(kNoValue), 0xD6B5E621u);
  // 140230 is 30 February and -1e14 is the missing marker, so both bars must come out as kNoValue.
  const float dates[] = {140230, -1e14f};
  float out[2] = {0, 0};
  ASSERT_EQ(LunarDaySeries(dates, 0, 1, out), kSeriesOk);
  EXPECT_EQ(Bits(out[0]), 0xD6B5E621u);
  EXPECT_EQ(Bits(out[1]), 0xD6B5E621u);
}

TEST(CalendarSeriesTest, ShouldWriteOnlyTheBarsOfTheRange) {
  // Only bars 1..4 are computed; bars 0 and 5 must keep the sentinel. DateDiff bar 2 counts 140101
  // to 140623 as 31+28+31+30+31+22 = 173 days.
  const float dates[] = {140131, 140131, 140623, 140621, 140131, 140131};
  const float starts[] = {140101, 140101, 140101, 150101, 140101, 140101};
  // The clock's year, 2014, is the year LSolarTermDate dates its terms in.
  const platform::ManualClock clock(0, {2014, 3, 1, 10, 0, 0, 0, 6});
  struct Case {
    const char* name;
    int (*run)(const float*, const float*, const platform::Clock&, float*);
    std::vector<float> expected;  // bars 1..4
  } cases[] = {
      {"DateDiff", [](const float* d, const float* s, const platform::Clock&, float* o) { return DateDiffSeries(s, d, 1, 4, o); },
       {30, 173, -194, 30}},
      {"LDay", [](const float* d, const float*, const platform::Clock&, float* o) { return LunarDaySeries(d, 1, 4, o); },
       {1, 26, 24, 1}},
      {"LSolarTerm", [](const float* d, const float*, const platform::Clock&, float* o) { return SolarTermSeries(d, 1, 4, o); },
       {0, 0, 0, 0}},  // year part 14 is 1914 here: no term on these days
      {"LSolarTermDate", [](const float*, const float*, const platform::Clock& c, float* o) {
         // Bar 1 asks for term 1 of the clock's year 2014, which gives 140105.
         const float t[] = {1, 1, 2, 24, 1, 1};
         return SolarTermDateSeries(t, 1, 4, o, c);
       },
       {140105, 140120, 141222, 140105}},
      {"LSolarTermDay", [](const float* d, const float*, const platform::Clock&, float* o) { return SolarTermDaySeries(d, 1, 4, o); },
       {11, 2, 0, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float out[6];
    std::fill(out, out + 6, kSentinel);
    ASSERT_EQ(c.run(dates, starts, clock, out), kSeriesOk);
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(out[5], kSentinel);
    for (int t = 1; t <= 4; ++t) EXPECT_EQ(out[t], c.expected[t - 1]) << "bar " << t;
  }
}

// The cases are a negative first bar, a last bar before the first, a null input series and a null
// output buffer.
TEST(CalendarSeriesTest, ShouldRefuseBadRangesAndNullSeriesWithoutWriting) {
  const float dates[] = {140131, 140131};
  const platform::ManualClock clock;
  struct Case {
    const float* in;
    int first, last;
    bool withOut;
  } cases[] = {
      {dates, -1, 1, true}, {dates, 1, 0, true}, {nullptr, 0, 1, true}, {dates, 0, 1, false},
  };
  // The sentinel checks show that a refused call writes nothing at all.
  for (const Case& c : cases) {
    float out[2] = {kSentinel, kSentinel};
    float* o = c.withOut ? out : nullptr;
    EXPECT_EQ(DateDiffSeries(c.in, dates, c.first, c.last, o), kSeriesBadArgument);
    // DateDiffSeries is tried with the bad series in both positions, so a null in either operand
    // is refused.
    EXPECT_EQ(DateDiffSeries(dates, c.in, c.first, c.last, o), kSeriesBadArgument);
    EXPECT_EQ(LunarDaySeries(c.in, c.first, c.last, o), kSeriesBadArgument);
    EXPECT_EQ(SolarTermSeries(c.in, c.first, c.last, o), kSeriesBadArgument);
    EXPECT_EQ(SolarTermDateSeries(c.in, c.first, c.last, o, clock), kSeriesBadArgument);
    EXPECT_EQ(SolarTermDaySeries(c.in, c.first, c.last, o), kSeriesBadArgument);
    EXPECT_EQ(out[0], kSentinel);
    EXPECT_EQ(out[1], kSentinel);
  }
}

// Year 2000 has year part 0, so its terms come out as 106 and 1221. Years 1900 and 2051 lie
// outside the table and give kNoValue, yet the call still returns kSeriesOk.
TEST(CalendarSeriesTest, ShouldDateTermsInTheClocksYearOnlyInsideTheTable) {
  const float terms[] = {1, 24};
  struct Case {
    int year;
    float term1, term24;
  } cases[] = {
      {1901, 10106, 11222}, {1999, 990106, 991222}, {2000, 106, 1221},
      {2050, 500105, 501222}, {2051, kNoValue, kNoValue}, {1900, kNoValue, kNoValue},
  };
  for (const Case& c : cases) {
    const platform::ManualClock clock(0, {c.year, 6, 1, 12, 0, 0, 0, 0});
    float out[2];
    ASSERT_EQ(SolarTermDateSeries(terms, 0, 1, out, clock), kSeriesOk);
    EXPECT_EQ(out[0], c.term1) << c.year;
    EXPECT_EQ(out[1], c.term24) << c.year;
  }
}

// The committed tables must be what their generator writes today.
TEST(CalendarTablesTest, ShouldMatchTheirGenerator) {
  const std::string dataDir = KX_CALENDAR_DATA_DIR;
  const std::string outDir = testing::TempDir() + "calendar_tables";
  const std::string command = "mkdir -p " + outDir + " && /usr/bin/python3 -B " + dataDir +
                              "/gen_calendar_tables.py " + outDir;
  // A non-zero exit status stops the test before any comparison is made.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"SolarTerms.inc", "LunarYears.inc"}) {
    std::ifstream committed(dataDir + "/" + name), fresh(outDir + "/" + name);
    std::stringstream a, b;
    a << committed.rdbuf();
    b << fresh.rdbuf();
    // If both files were missing, two empty streams would compare equal, so emptiness is checked
    // first.
    EXPECT_FALSE(a.str().empty()) << name;
    EXPECT_EQ(a.str(), b.str()) << name;
  }
}

}  // namespace
}  // namespace formula::calendar
