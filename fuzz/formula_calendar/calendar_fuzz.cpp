// Feeds arbitrary floats (any bit pattern: NaN, infinities, huge, negative, fractional) to
// every calendar computation. Results must stay in their ranges; ASan catches table over-reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formula/calendar/CalendarFunctions.h"

using namespace formula::calendar;

static void Check(bool ok) {
  if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 2 * sizeof(float) <= size; at += sizeof(float)) {
    float a, b;
    std::memcpy(&a, data + at, sizeof a);
    std::memcpy(&b, data + at + sizeof a, sizeof b);
    if (auto d = DateDiffDays(a, b)) Check(*d > -40000 && *d < 40000 && DateDiffDays(b, a) == -*d);
    if (auto d = LunarDay(a)) Check(*d >= 1 && *d <= 30);
    if (auto t = SolarTermOn(a)) Check(*t >= 0 && *t <= 24);
    int32_t year;
    std::memcpy(&year, data + at + sizeof a, sizeof year);
    if (auto n = SolarTermDateNumber(a, year)) Check(*n >= 100 && *n <= 991231);
    if (auto n = SolarTermDistance(a)) Check(*n >= 0);
    if (auto n = LunarDayOfDayNumber(year)) Check(*n >= 1 && *n <= 30);
  }
  return 0;
}
