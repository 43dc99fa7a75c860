// The common case of a window function, taken apart from the general one: the same N at every bar
// of the range. There the windows are a fixed-width slide over plain floats (missing values
// masked inside the loop when there are any), which a tight loop without per-bar calls handles
// several times faster than the general machinery (which must allow for N changing).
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

// For t = a..b (a >= n - 1), emit(t, c, k, s1, s2) with the count k of valid values over the bars
// t - n + 1..t and the sums s1 = sum(d), s2 = sum(d^2) of d = v - c over them. The anchor c is a
// float near the mean of the window's valid values, set at each rebuild, so v - c is exact and the
// squares do not cancel. Gaps = false: every value of a - n + 1..b is valid (k is n throughout);
// true: missing values are masked inside the loop. Squares = false leaves s2 at 0.
template <bool Squares, bool Gaps, class Emit>
void SlideAnchored(const float* v, int64_t n, int a, int b, Emit&& emit) {
  const int w = static_cast<int>(n);
  int t = a;
  while (t <= b) {
    const int lo = t - w + 1;
    double sum = 0;
    int k = 0;
    for (int i = lo; i <= t; ++i) {
      if constexpr (Gaps) {
        const bool ok = IsValid(v[i]);
        sum += ok ? v[i] : 0.0f;
        k += ok;
      } else {
        sum += v[i];
      }
    }
    if constexpr (!Gaps) k = w;
    const double c = k ? static_cast<float>(sum / k) : 0.0f;
    double s1 = 0, s2 = 0;
    for (int i = lo; i <= t; ++i) {
      double d = v[i] - c;
      if constexpr (Gaps) d = IsValid(v[i]) ? d : 0.0;
      s1 += d;
      if constexpr (Squares) s2 += d * d;
    }
    emit(t, c, k, s1, s2);
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(n)));
    for (++t; t <= until; ++t) {
      // The first value after a window without any is anchored afresh: c = 0 would let its
      // squares cancel. (Such a window needs n gaps in a row, so this costs at most one
      // pass over the window per n bars.)
      if constexpr (Gaps) {
        if (k == 0 && IsValid(v[t])) break;
      }
      double in = v[t] - c, out = v[t - w] - c;
      if constexpr (Gaps) {
        // Selected, not multiplied: a missing value may be -1e14, NaN or infinite.
        const bool okIn = IsValid(v[t]), okOut = IsValid(v[t - w]);
        in = okIn ? in : 0.0;
        out = okOut ? out : 0.0;
        k += static_cast<int>(okIn) - static_cast<int>(okOut);
      }
      s1 += in - out;
      if constexpr (Squares) s2 += in * in - out * out;
      emit(t, c, k, s1, s2);
    }
  }
}

// The figures of one window from SlideAnchored's sums over n valid values (m2 not yet settled
// against flat windows); all zero when n is 0.
inline Central CentralOfSums(int64_t n, double c, double s1, double s2) {
  Central r{};
  if (n <= 0) return r;
  r.n = static_cast<double>(n);
  r.mean = c + s1 / r.n;
  r.m2 = s2 - s1 * s1 / r.n;
  r.s2 = s2;
  return r;
}

// The steady case of a window statistic of one series over the last N bars: when N is the same
// at every bar of a..b, writes result(t, n, figures) (NaN: no value) for each bar of a..b, the
// figures taken over the valid values of each window as the general path takes them, and returns
// true; otherwise leaves out alone and returns false for the general path. Bars before the first
// whole window get no value.
template <bool Squares, class Result>
bool SteadySlide(float* out, int a, int b, const float* x, const float* nSeries, Result&& result) {
  int64_t n;
  if (!SteadyCount(nSeries, a, b, &n) || n < 1 || n > static_cast<int64_t>(b) + 1) return false;
  const int from = static_cast<int>(std::max<int64_t>(a, n - 1));
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  auto emit = [&](int t, double c, int k, double s1, double s2) {
    Central m = CentralOfSums(k, c, s1, s2);
    if constexpr (Squares) {
      if (k > 0) m.m2 = SettleM2(m.m2, m.s2, x, static_cast<int>(t - n + 1), t);
    }
    out[t] = ToResult(static_cast<double>(result(t, n, m)));
  };
  if (AllValid(x, static_cast<int>(from - n + 1), b)) SlideAnchored<Squares, false>(x, n, from, b, emit);
  else SlideAnchored<Squares, true>(x, n, from, b, emit);
  return true;
}

}  // namespace formula
