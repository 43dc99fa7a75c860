// The loop shared by window functions over the last N bars: read N at each bar, check the
// window, move the sliding sums and store the result (NaN from `result` means no value).
#pragma once
#include <cmath>
#include <limits>

#include "PerBar.h"
#include "SlidingSums.h"
#include "formula/Series.h"

namespace formula {

// Powers of x - c over the valid values of a window, anchored at the window's mean when rebuilt.
// K = 2: count and sum; 3: and squares; 4: and cubes.
template <int K>
struct MomentTerms {
  using Acc = double;
  const float* x;
  double c = 0;
  void Anchor(int lo, int hi) {
    double s = 0;
    int n = 0;
    for (int i = lo; i <= hi; ++i)
      if (IsValid(x[i])) s += x[i], ++n;
    // A float anchor keeps x - c exact. A window without values keeps the last anchor: the
    // values that come next are nearer to it than to 0, whose squares would cancel.
    if (n) c = static_cast<float>(s / n);
  }
  bool Terms(int i, double* v) const {
    if (!IsValid(x[i])) return false;
    double d = static_cast<double>(x[i]) - c;  // exact: both are floats
    v[0] = 1;
    v[1] = d;
    if constexpr (K > 2) v[2] = d * d;
    if constexpr (K > 3) v[3] = d * d * d;
    return true;
  }
};

// Central figures of a window from MomentTerms sums.
struct Central {
  double n, mean, m2, m3, s2;  // s2: the anchored sum of squares m2 was formed from
};
template <int K, class Sums>
Central CentralOf(const MomentTerms<K>& term, const Sums& s) {
  Central r{};
  r.n = s[0];
  if (r.n <= 0) return r;
  const double s1 = s[1];
  r.mean = term.c + s1 / r.n;
  if constexpr (K > 2) r.m2 = s[2] - s1 * s1 / r.n, r.s2 = s[2];
  if constexpr (K > 3) r.m3 = s[3] - 3 * s1 * s[2] / r.n + 2 * s1 * s1 * s1 / (r.n * r.n);
  return r;
}

// Whether the values of x over lo..hi that count (valid, and where `with` is given also valid
// there) are all equal.
inline bool FlatWindow(const float* x, int lo, int hi, const float* with = nullptr) {
  bool any = false;
  float first = 0;
  for (int i = lo; i <= hi; ++i) {
    if (!IsValid(x[i]) || (with && !IsValid(with[i]))) continue;
    if (!any) first = x[i], any = true;
    else if (x[i] != first) return false;
  }
  return true;
}

// A sum of squared deviations formed as s2 - s1^2/n can come out a hair above or below 0 for a
// window of equal values. Tests against zero must be exact, so a result that small relative to s2
// is settled by looking at the window itself.
inline double SettleM2(double m2, double s2, const float* x, int lo, int hi, const float* with = nullptr) {
  if (m2 > 1e-9 * s2) return m2;
  return FlatWindow(x, lo, hi, with) ? 0.0 : std::max(m2, 0.0);
}

// For each bar t of a..b with a window of the last N bars (N read from nSeries): result(t, N, lo)
// after sums.Move(lo, t); bars without a window get no value.
template <class Sums, class Result>
void ForEachWindow(float* out, int a, int b, const float* nSeries, Sums& sums, Result&& result) {
  float lastN = std::numeric_limits<float>::quiet_NaN();
  int64_t n = 0;
  bool counted = false;
  for (int t = a; t <= b; ++t) {
    int lo;
    // N is usually the same from bar to bar: read it again only when it changes.
    if (!(nSeries[t] == lastN)) {
      lastN = nSeries[t];
      counted = ReadCount(lastN, &n);
    }
    if (!counted || !LastBars(t, n, &lo)) {
      out[t] = kNoValue;
      continue;
    }
    sums.Move(lo, t);
    out[t] = ToResult(static_cast<double>(result(t, n, lo)));
  }
}

}  // namespace formula
