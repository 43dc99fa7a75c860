// Exported calendar formula functions: the formula frame (result buffer, range, pool errors)
// around the series computations of CalendarSeries.
#include "formula/Calendar.h"

#include "formula/FormulaCall.h"
#include "formula/calendar/CalendarSeries.h"

namespace cal = formula::calendar;

// The series functions write cal::kNoValue while the engine tests for formula::kNoValue, and this
// assert keeps the two equal.
static_assert(cal::kNoValue == formula::kNoValue, "one missing-value marker for every function");

// RunFormula gets the operands and a filler for out[f..l]. The series' return code is dropped, so
// bars it does not write keep what the result buffer held.
KX_FORMULA_API float* DateDiff(void* ctx, int first, int last, const float* a, const float* b) {
  return formula::RunFormula(ctx, first, last, {a, b},
                             [&](float* out, int f, int l) { cal::DateDiffSeries(a, b, f, l, out); });
}

KX_FORMULA_API float* LDay(void* ctx, int first, int last, const float* date) {
  return formula::RunFormula(ctx, first, last, {date},
                             [&](float* out, int f, int l) { cal::LunarDaySeries(date, f, l, out); });
}

KX_FORMULA_API float* LSolarTerm(void* ctx, int first, int last, const float* date) {
  return formula::RunFormula(ctx, first, last, {date},
                             [&](float* out, int f, int l) { cal::SolarTermSeries(date, f, l, out); });
}

// The system clock is read inside the filler, so each call uses the local year at the time of that
// call.
KX_FORMULA_API float* LSolarTermDate(void* ctx, int first, int last, const float* term) {
  return formula::RunFormula(ctx, first, last, {term}, [&](float* out, int f, int l) {
    cal::SolarTermDateSeries(term, f, l, out, platform::SystemClock::Instance());
  });
}

KX_FORMULA_API float* LSolarTermDay(void* ctx, int first, int last, const float* date) {
  return formula::RunFormula(ctx, first, last, {date},
                             [&](float* out, int f, int l) { cal::SolarTermDaySeries(date, f, l, out); });
}
