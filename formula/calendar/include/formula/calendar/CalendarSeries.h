// The calendar formula functions over a range of bars: each reads its operand series at bars
// first..last and writes one float per bar into `out`, -1e14 where the bar has no value. Bars
// of `out` outside the range are left as they were.
//
// Every function returns 0 on success and a negative code, writing nothing, when a pointer is
// null or the range is bad (first < 0 or last < first). The caller owns every buffer; operand
// series must hold at least last + 1 floats, `out` as well.
#pragma once
#include "platform/Clock.h"

namespace formula::calendar {

// The value written for a bar without a value.
inline constexpr float kNoValue = -1e14f;

inline constexpr int kSeriesOk = 0;
inline constexpr int kSeriesBadArgument = -1;

// Signed days from first[t] to second[t] (year part year - 2000).
int DateDiffSeries(const float* firstDates, const float* secondDates, int first, int last, float* out);

// Day of the lunar month of dates[t] (year part year - 2000, 2000..2050).
int LunarDaySeries(const float* dates, int first, int last, float* out);

// Number of the solar term on dates[t] (year part year - 1900), 0 when none.
int SolarTermSeries(const float* dates, int first, int last, float* out);

// Date number of term terms[t] in the current local year of `clock` (read once per call).
int SolarTermDateSeries(const float* terms, int first, int last, float* out, const platform::Clock& clock);

// Date number of dates[t] minus that of the last solar term on or before it.
int SolarTermDaySeries(const float* dates, int first, int last, float* out);

}  // namespace formula::calendar
