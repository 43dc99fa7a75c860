// The exported calendar functions as the formula engine calls them: through the evaluation
// context's CTokenMemory, by their decorated names' argument sizes, over a bar range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formula/Calendar.h"
#include "formula/FormulaContext.h"
#include "formula/Series.h"
#include "formula/TokenMemory.h"
#include "platform/Clock.h"

namespace {

// Points the context at memory_, from which the functions take their result buffers; the
// destructor clears memory_ to release them.
class CalendarExportTest : public testing::Test {
 protected:
  CalendarExportTest() { ctx_.tokenMemory = &memory_; }
  ~CalendarExportTest() override { memory_.Clear(); }
  void* Ctx() { return &ctx_; }

  CTokenMemory memory_;
  formula::SimpleContext ctx_;
};

TEST_F(CalendarExportTest, ShouldDeclareEveryFunctionWithItsArgumentBytes) {
  struct Entry {
    std::string decorated;
    int argBytes;
  };
  // CalendarExports.inc is expanded through KX_FORMULA_EXPORT into decorated names. Each argument
  // counts four bytes (ctx, first, last and each operand), so DateDiff, with two operands, has 20
  // and the rest have 16.
  const Entry entries[] = {
#define KX_FORMULA_EXPORT(Name, ArgBytes) {"_$_" #Name "@" #ArgBytes, ArgBytes},
#include "formula/CalendarExports.inc"
#undef KX_FORMULA_EXPORT
  };
  const Entry expected[] = {{"_$_DateDiff@20", 20},   {"_$_LDay@16", 16},          {"_$_LSolarTerm@16", 16},
                            {"_$_LSolarTermDate@16", 16}, {"_$_LSolarTermDay@16", 16}};
  ASSERT_EQ(std::size(entries), std::size(expected));
  for (size_t i = 0; i < std::size(entries); ++i) {
    EXPECT_EQ(entries[i].decorated, expected[i].decorated);
    EXPECT_EQ(entries[i].argBytes, expected[i].argBytes);
  }
}

TEST_F(CalendarExportTest, ShouldComputeEachBarOfTheRangeIntoATokenBuffer) {
  // Year parts here count from 2000, and 140230, a 30th of February, is invalid for every
  // function.
  const float dates[] = {140131, 140623, 140621, 140230, -1e14f};
  const float fromDates[] = {140101, 140101, 150101, 140101, 140101};
  // Terms 0 and 25 lie outside 1..24, so they give no value.
  const float terms[] = {1, 2, 24, 0, 25};
  // These are the same kind of dates with year parts from 1900, as LSolarTerm expects, so 1140105
  // matches 140105 of the other series.
  const float solarDates[] = {1140105, 1140120, 1140106, 1140230, -1e14f};
  // Days of terms 1, 2 and 24 by year, from an ephemeris (calendar_reference.py solar), so the
  // expected date numbers do not come from the tables under test.
  struct TermDays {
    int year, term1, term2, term24;
  };
  const TermDays kKnown[] = {
      {2024, 6, 20, 21}, {2025, 5, 20, 21}, {2026, 5, 20, 22}, {2027, 5, 20, 22}, {2028, 6, 20, 21},
      {2029, 5, 20, 21}, {2030, 5, 20, 22}, {2031, 5, 20, 22}, {2032, 6, 20, 21}, {2033, 5, 20, 21},
      {2034, 5, 20, 22}, {2035, 5, 20, 22}, {2036, 6, 20, 21}, {2037, 5, 20, 21}, {2038, 5, 20, 22},
      {2039, 5, 20, 22}, {2040, 6, 20, 21},
  };
  const int year = platform::LocalNow().year;
  const TermDays* known = nullptr;
  for (const TermDays& k : kKnown)
    if (k.year == year) known = &k;
  // Without ephemeris days for the current year the expected LSolarTermDate values are unknown, so
  // the test skips.
  if (!known) GTEST_SKIP() << "no ephemeris days for " << year;
  // (year - 1900) x 10,000 + month x 100 + day, less 1,000,000 from 2000 on.
  const float base = static_cast<float>((year - 1900) * 10000 - 1000000);
  auto termDate = [&](int month, int day) { return base + static_cast<float>(month * 100 + day); };
  const float nv = formula::kNoValue;
  // DateDiff from 140101 to 140131 is 30 days. To 140623 it is the 151 days of January to May plus
  // 22, giving 173. From 150101 back to 140621 it is 194 days, giving -194.
  struct Case {
    const char* name;
    float* result;
    float expected[5];
  } cases[] = {
      {"DateDiff", DateDiff(Ctx(), 0, 4, fromDates, dates), {30, 173, -194, nv, nv}},
      {"LDay", LDay(Ctx(), 0, 4, dates), {1, 26, 24, nv, nv}},
      {"LSolarTerm", LSolarTerm(Ctx(), 0, 4, solarDates), {1, 2, 0, nv, nv}},
      {"LSolarTermDate", LSolarTermDate(Ctx(), 0, 4, terms),
       {termDate(1, known->term1), termDate(1, known->term2), termDate(12, known->term24), nv, nv}},
      {"LSolarTermDay", LSolarTermDay(Ctx(), 0, 4, dates), {11, 2, 0, nv, nv}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.result, nullptr);
    // A non-negative position shows that the buffer came from memory_.
    EXPECT_GE(memory_.GetAddressPos(c.result), 0);  // a buffer of the context's CTokenMemory
    for (int t = 0; t < 5; ++t) EXPECT_EQ(c.result[t], c.expected[t]) << "bar " << t;
  }
}

// A null operand still yields a buffer filled with kNoValue. A context without token memory, or no
// context at all, gives no buffer.
TEST_F(CalendarExportTest, ShouldGiveNoValueForNullSeriesAndNullForNoTokenMemory) {
  const float dates[] = {140131, 140131};
  float* r = DateDiff(Ctx(), 0, 1, dates, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], formula::kNoValue);
  EXPECT_EQ(r[1], formula::kNoValue);
  r = LDay(Ctx(), 0, 1, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[1], formula::kNoValue);

  formula::SimpleContext empty;
  EXPECT_EQ(LDay(&empty, 0, 1, dates), nullptr);
  EXPECT_EQ(LSolarTermDate(nullptr, 0, 1, dates), nullptr);
}

TEST_F(CalendarExportTest, ShouldLeaveBarsOutsideTheRangeAsTheBufferHeldThem) {
  const float dates[] = {140131, 140131, 140131, 140131};
  float* r = LDay(Ctx(), 1, 2, dates);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], formula::kNoValue);  // fresh buffer
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(r[3], formula::kNoValue);
  // With last before first the series writes nothing, yet a buffer is still returned.
  float* bad = LDay(Ctx(), 3, 2, dates);  // last before first: nothing computed
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad[2], formula::kNoValue);
}

}  // namespace
