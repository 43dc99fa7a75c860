// The exported calendar functions as the formula engine calls them: through the evaluation
// context's CTokenMemory, by their decorated names' argument sizes, over a bar range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formula/Calendar.h"
#include "formula/FormulaContext.h"
#include "formula/Series.h"
#include "formula/TokenMemory.h"
#include "formula/calendar/CalendarFunctions.h"
#include "platform/Clock.h"

namespace {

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
  const float dates[] = {140131, 140623, 140621, 140230, -1e14f};
  const float fromDates[] = {140101, 140101, 150101, 140101, 140101};
  const float terms[] = {1, 2, 24, 0, 25};
  const float solarDates[] = {1140105, 1140120, 1140106, 1140230, -1e14f};
  const int year = platform::LocalNow().year;
  auto termDate = [year](float t) -> float {
    auto n = formula::calendar::SolarTermDateNumber(t, year);
    return n ? float(*n) : formula::kNoValue;
  };
  const float nv = formula::kNoValue;
  struct Case {
    const char* name;
    float* result;
    float expected[5];
  } cases[] = {
      {"DateDiff", DateDiff(Ctx(), 0, 4, fromDates, dates), {30, 173, -194, nv, nv}},
      {"LDay", LDay(Ctx(), 0, 4, dates), {1, 26, 24, nv, nv}},
      {"LSolarTerm", LSolarTerm(Ctx(), 0, 4, solarDates), {1, 2, 0, nv, nv}},
      {"LSolarTermDate", LSolarTermDate(Ctx(), 0, 4, terms),
       {termDate(1), termDate(2), termDate(24), nv, nv}},
      {"LSolarTermDay", LSolarTermDay(Ctx(), 0, 4, dates), {11, 2, 0, nv, nv}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.result, nullptr);
    EXPECT_GE(memory_.GetAddressPos(c.result), 0);  // a buffer of the context's CTokenMemory
    for (int t = 0; t < 5; ++t) EXPECT_EQ(c.result[t], c.expected[t]) << "bar " << t;
  }
}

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
  float* bad = LDay(Ctx(), 3, 2, dates);  // last before first: nothing computed
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad[2], formula::kNoValue);
}

}  // namespace
