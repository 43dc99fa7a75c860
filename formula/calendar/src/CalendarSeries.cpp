/*
 * Maps each bar t of first..last through a per-bar function of CalendarFunctions and stores the
 * result as a float, or kNoValue when the result is empty. Pointers and the range are checked
 * before any write, so a rejected call leaves out untouched. ForEachBar holds the loop for the
 * one-operand functions, and DateDiffSeries repeats it for its two operands.
 */
#include "formula/calendar/CalendarSeries.h"

#include <optional>

#include "formula/calendar/CalendarFunctions.h"

namespace formula::calendar {
namespace {

// first = 3 with last = 2 is rejected, while first = last is a one-bar range.
bool BadRange(int first, int last) { return first < 0 || last < first; }

// Every value written is an integer far below 2^24, so the float holds it exactly.
float ToSeriesValue(std::optional<int> v) { return v ? static_cast<float>(*v) : kNoValue; }

template <typename F>
int ForEachBar(const float* in, int first, int last, float* out, F f) {
  if (in == nullptr || out == nullptr || BadRange(first, last)) return kSeriesBadArgument;
  for (int t = first; t <= last; ++t) out[t] = ToSeriesValue(f(in[t]));
  return kSeriesOk;
}

}  // namespace

int DateDiffSeries(const float* firstDates, const float* secondDates, int first, int last, float* out) {
  if (firstDates == nullptr || secondDates == nullptr || out == nullptr || BadRange(first, last))
    return kSeriesBadArgument;
  for (int t = first; t <= last; ++t) out[t] = ToSeriesValue(DateDiffDays(firstDates[t], secondDates[t]));
  return kSeriesOk;
}

int LunarDaySeries(const float* dates, int first, int last, float* out) {
  return ForEachBar(dates, first, last, out, LunarDay);
}

int SolarTermSeries(const float* dates, int first, int last, float* out) {
  return ForEachBar(dates, first, last, out, SolarTermOn);
}

int SolarTermDateSeries(const float* terms, int first, int last, float* out, const platform::Clock& clock) {
  // The year is read once, before the loop, so every bar of a call uses the same year.
  const int year = clock.Local().year;
  return ForEachBar(terms, first, last, out, [year](float term) { return SolarTermDateNumber(term, year); });
}

int SolarTermDaySeries(const float* dates, int first, int last, float* out) {
  return ForEachBar(dates, first, last, out, SolarTermDistance);
}

}  // namespace formula::calendar
