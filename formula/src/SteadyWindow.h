// The common case of a window function, taken apart from the general one: the same N at every bar
// of the range and a value at every bar the windows reach. There the windows are a fixed-width
// slide over plain floats, which a tight loop without per-bar checks or calls handles several
// times faster than the general machinery (which must allow for N changing and values missing).
#pragma once
#include <algorithm>
#include <cstdint>

#include "WindowLoop.h"
#include "formula/Series.h"

namespace formula {

// N when it is the same at every bar of a..b (and readable as a count), else false.
inline bool SteadyCount(const float* nSeries, int a, int b, int64_t* n) {
  const float first = nSeries[a];
  int differ = 0;  // an int, no early exit: the loop vectorises
  for (int t = a + 1; t <= b; ++t) differ |= !(nSeries[t] == first);
  return !differ && ReadCount(first, n);
}

// Whether every value of lo..hi is valid (IsValid spelt as an int reduction, which vectorises).
inline bool AllValid(const float* x, int lo, int hi) {
  int bad = 0;
  for (int i = lo; i <= hi; ++i) bad |= !(x[i] >= kMissingBelow) | !(x[i] <= 3.40282347e38f);
  return !bad;
}

// Whether every value of lo..hi is valid and not zero (a condition that holds throughout).
inline bool AllHold(const float* c, int lo, int hi) {
  int bad = 0;
  for (int i = lo; i <= hi; ++i) bad |= !(c[i] >= kMissingBelow) | !(c[i] <= 3.40282347e38f) | (c[i] == 0);
  return !bad;
}

// Bars moved through before the anchored sums are formed afresh: about the bound of the general
// sliding sums (eight windows of adds and removes), so both paths round alike.
inline int64_t RebuildEvery(int64_t n) { return 4 * n + 32; }

// For t = a..b (a >= n - 1, every value of a - n + 1..b valid), emit(t, c, s1, s2) with the sums
// s1 = sum(d), s2 = sum(d^2) of d = v - c over the bars t - n + 1..t. The anchor c is a float
// near the window's mean, set at each rebuild, so v - c is exact and the squares do not cancel.
// Squares = false leaves s2 at 0.
template <bool Squares, class Emit>
void SlideAnchored(const float* v, int64_t n, int a, int b, Emit&& emit) {
  const int w = static_cast<int>(n);
  int t = a;
  while (t <= b) {
    const int lo = t - w + 1;
    double sum = 0;
    for (int i = lo; i <= t; ++i) sum += v[i];
    const double c = static_cast<float>(sum / w);
    double s1 = 0, s2 = 0;
    for (int i = lo; i <= t; ++i) {
      const double d = v[i] - c;
      s1 += d;
      if constexpr (Squares) s2 += d * d;
    }
    emit(t, c, s1, s2);
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(n)));
    for (++t; t <= until; ++t) {
      const double in = v[t] - c, out = v[t - w] - c;
      s1 += in - out;
      if constexpr (Squares) s2 += in * in - out * out;
      emit(t, c, s1, s2);
    }
  }
}

// The figures of one window from SlideAnchored's sums (m2 not yet settled against flat windows).
inline Central CentralOfSums(int64_t n, double c, double s1, double s2) {
  Central r{};
  r.n = static_cast<double>(n);
  r.mean = c + s1 / r.n;
  r.m2 = s2 - s1 * s1 / r.n;
  r.s2 = s2;
  return r;
}

// The steady case of a window statistic of one series over the last N bars: when N is the same
// at every bar of a..b and every value the windows reach is valid, writes result(t, n, figures)
// (NaN: no value) for each bar of a..b and returns true; otherwise leaves out alone and returns
// false for the general path. Bars before the first whole window get no value.
template <bool Squares, class Result>
bool SteadySlide(float* out, int a, int b, const float* x, const float* nSeries, Result&& result) {
  int64_t n;
  if (!SteadyCount(nSeries, a, b, &n) || n < 1 || n > static_cast<int64_t>(b) + 1) return false;
  const int from = static_cast<int>(std::max<int64_t>(a, n - 1));
  if (!AllValid(x, static_cast<int>(from - n + 1), b)) return false;
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  SlideAnchored<Squares>(x, n, from, b, [&](int t, double c, double s1, double s2) {
    Central m = CentralOfSums(n, c, s1, s2);
    if constexpr (Squares) m.m2 = SettleM2(m.m2, m.s2, x, static_cast<int>(t - n + 1), t);
    out[t] = ToResult(static_cast<double>(result(t, n, m)));
  });
  return true;
}

}  // namespace formula
