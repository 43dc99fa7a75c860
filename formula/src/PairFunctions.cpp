// Window statistics of two series over the bars where both have values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "SpecialMath.h"
#include "SteadyWindow.h"
#include "WindowLoop.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// Sums over valid pairs of dx = x - cx, dy = y - cy, anchored at the window's means.
struct PairTerms {
  using Acc = double;
  const float* x;
  const float* y;
  double cx = 0, cy = 0;
  void Anchor(int lo, int hi) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int i = lo; i <= hi; ++i)
      if (IsValid(x[i]) && IsValid(y[i])) sx += x[i], sy += y[i], ++n;
    // (A window without pairs keeps the last anchors: see MomentTerms.)
    if (n) cx = static_cast<float>(sx / n), cy = static_cast<float>(sy / n);
  }
  bool Terms(int i, double* v) const {
    if (!IsValid(x[i]) || !IsValid(y[i])) return false;
    double dx = x[i] - cx, dy = y[i] - cy;
    v[0] = 1, v[1] = dx, v[2] = dy, v[3] = dx * dx, v[4] = dy * dy, v[5] = dx * dy;
    return true;
  }
};

// n, the means, and the sums of squared and crossed deviations of a window.
struct PairStats {
  double n, meanX, meanY, sxx, syy, sxy;
};

// The figures of the pairs of a window from sums of dx = x - cx, dy = y - cy and their products.
inline PairStats PairStatsOf(double n, double cx, double cy, const double* s, const float* x, const float* y, int lo,
                             int t) {
  PairStats p;
  p.n = n;
  p.meanX = cx + s[1] / n;
  p.meanY = cy + s[2] / n;
  p.sxx = SettleM2(s[3] - s[1] * s[1] / n, s[3], x, lo, t, y);
  p.syy = SettleM2(s[4] - s[2] * s[2] / n, s[4], y, lo, t, x);
  p.sxy = s[5] - s[1] * s[2] / n;
  if (p.sxx == 0 || p.syy == 0) p.sxy = 0;  // a constant series has no covariance
  return p;
}

// The anchored sums of the pairs of each window, for bars from..b of one window length w, slid at
// a fixed width in one tight loop (formed afresh every RebuildEvery bars, anchored at the window's
// float means then). Gaps = false: both series have a value at every bar the windows reach; true:
// a pair with a missing value is masked inside the loop and left out. emit(t, stats) for each bar,
// stats null where the bar has no value (a missing current value, or no pair in the window).
template <bool Gaps, class Emit>
void SlidePairs(int from, int b, int w, const float* x, const float* y, Emit&& emit) {
  auto both = [&](int i) { return !Gaps || (IsValid(x[i]) && IsValid(y[i])); };
  for (int t = from; t <= b;) {
    double mx = 0, my = 0;
    int k = 0;
    for (int i = t - w + 1; i <= t; ++i) {
      const bool ok = both(i);
      mx += ok ? x[i] : 0.0f, my += ok ? y[i] : 0.0f, k += ok;
    }
    const double cx = k ? static_cast<float>(mx / k) : 0.0f, cy = k ? static_cast<float>(my / k) : 0.0f;
    double s[6] = {0, 0, 0, 0, 0, 0};
    for (int i = t - w + 1; i <= t; ++i) {
      if (!both(i)) continue;
      const double dx = x[i] - cx, dy = y[i] - cy;
      s[1] += dx, s[2] += dy, s[3] += dx * dx, s[4] += dy * dy, s[5] += dx * dy;
    }
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(w)));
    for (;;) {
      if (Gaps && (k < 1 || !both(t))) {
        emit(t, static_cast<const PairStats*>(nullptr));
      } else {
        const PairStats p = PairStatsOf(k, cx, cy, s, x, y, t - w + 1, t);
        emit(t, &p);
      }
      if (++t > until) break;
      const bool okIn = both(t), okOut = both(t - w);
      // The first pair after a window without any is anchored afresh (at most once per w bars).
      if (Gaps && k == 0 && okIn) break;
      double ix = x[t] - cx, iy = y[t] - cy, ox = x[t - w] - cx, oy = y[t - w] - cy;
      if constexpr (Gaps) {
        // Selected, not multiplied: a missing value may be -1e14, NaN or infinite.
        ix = okIn ? ix : 0.0, iy = okIn ? iy : 0.0, ox = okOut ? ox : 0.0, oy = okOut ? oy : 0.0;
        k += static_cast<int>(okIn) - static_cast<int>(okOut);
      }
      s[1] += ix - ox, s[2] += iy - oy;
      s[3] += ix * ix - ox * ox, s[4] += iy * iy - oy * oy, s[5] += ix * iy - ox * oy;
    }
  }
}

// One N at every bar of a..b: the windows slide at a fixed width (SlidePairs). False: the general
// path must do it.
template <class Result>
bool SteadyPairs(float* out, int a, int b, const float* x, const float* y, const float* nSeries, Result& result) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len < 1 || len > static_cast<int64_t>(b) + 1) return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1), start = from - w + 1;
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  auto emit = [&](int t, const PairStats* p) {
    out[t] = p ? ToResult(static_cast<double>(result(len, *p))) : kNoValue;
  };
  if (AllValid(x, start, b) && AllValid(y, start, b)) SlidePairs<false>(from, b, w, x, y, emit);
  else SlidePairs<true>(from, b, w, x, y, emit);
  return true;
}

// steady(out, a, b), when given, may compute the whole range its own way and return true.
template <class Result, class Steady = std::nullptr_t>
float* Pairs(void* ctx, int first, int last, const float* x, const float* y, const float* n, Result&& result,
             Steady&& steady = nullptr) {
  return RunFormula(ctx, first, last, {x, y, n}, [&](float* out, int a, int b) {
    if constexpr (!std::is_null_pointer_v<std::remove_reference_t<Steady>>) {
      if (steady(out, a, b)) return;
    }
    if (SteadyPairs(out, a, b, x, y, n, result)) return;
    PairTerms term{x, y};
    SlidingSums<6, PairTerms> s(term);
    ForEachWindow(out, a, b, n, s, [&](int t, int64_t len, int lo) -> double {
      if (!IsValid(x[t]) || !IsValid(y[t]) || s[0] < 1) return kNaN;
      double sums[6];
      for (int k = 0; k < 6; ++k) sums[k] = s[k];
      return result(len, PairStatsOf(s[0], term.cx, term.cy, sums, x, y, lo, t));
    });
  });
}

// The two-tailed probability of the variance-ratio test with d and d degrees of freedom, for
// many ratios at once. With equal degrees of freedom the F law maps onto Student's t law with d
// degrees of freedom (T = sqrt(d)/2 (sqrt(F) - 1/sqrt(F))), whose two-sided probability has a
// finite form in the angle theta with tan(theta) = |T| / sqrt(d):
//   d even: A = sin(theta) * sum_{j < d/2} c_j cos^2j(theta),  c_0 = 1, c_j = c_{j-1} (2j - 1) / 2j
//   d odd:  A = 2/pi (theta + sin(theta) cos(theta) sum_{j < (d-1)/2} e_j cos^2j(theta)),
//           e_0 = 1, e_j = e_{j-1} 2j / (2j + 1)
// and the answer is 1 - A. For a ratio r <= 1, cos^2(theta) = 4r / (1 + r)^2 and
// sin(theta) = (1 - r) / (1 + r). Every term is positive, so the sums are well conditioned; their
// length grows with d, so this serves windows up to kMaxSeriesDof + 1 bars and the incomplete
// beta function the longer ones. The sums run over a block of bars at a time, term by term, a
// loop the compiler vectorises.
constexpr int kMaxSeriesDof = 1000;

class EqualDofFTest {
 public:
  explicit EqualDofFTest(int d) : odd_(d % 2 != 0) {
    const int terms = odd_ ? (d - 1) / 2 : d / 2;
    coef_.resize(static_cast<size_t>(terms));
    double c = 1;
    for (int j = 0; j < terms; ++j) {
      if (j > 0) c *= odd_ ? 2.0 * j / (2.0 * j + 1) : (2.0 * j - 1) / (2.0 * j);
      coef_[static_cast<size_t>(j)] = c;
    }
  }

  // p[i] for the ratios r[i] (0 < r <= 1), i < m <= kBlock.
  static constexpr int kBlock = 256;
  void Apply(const double* r, double* p, int m) const {
    double z[kBlock], sum[kBlock];
    for (int i = 0; i < m; ++i) {
      const double q = 1 + r[i];
      z[i] = 4 * r[i] / (q * q);
      sum[i] = 0;
    }
    for (size_t k = coef_.size(); k-- > 0;) {
      const double c = coef_[k];
      for (int i = 0; i < m; ++i) sum[i] = sum[i] * z[i] + c;
    }
    for (int i = 0; i < m; ++i) {
      const double sine = (1 - r[i]) / (1 + r[i]);
      double a;
      if (odd_) {
        const double root = std::sqrt(r[i]);
        a = 2 / M_PI * (std::atan2(1 - r[i], 2 * root) + sine * (2 * root / (1 + r[i])) * sum[i]);
      } else {
        a = sine * sum[i];
      }
      p[i] = std::clamp(1 - a, 0.0, 1.0);
    }
  }

 private:
  bool odd_;
  std::vector<double> coef_;
};

// FTest over bars from..b of one window length w (2..kMaxSeriesDof + 1) where a pair may be
// missing: the pairs' variances slide at a fixed width with the gaps masked, so the degrees of
// freedom (pairs - 1) vary from bar to bar; the bars are then taken a degree of freedom at a time
// (a counting sort), the probabilities formed a block of bars at a time.
void GappedFTest(float* out, int from, int b, int w, const float* x, const float* y) {
  const size_t bars = static_cast<size_t>(b - from) + 1;
  std::vector<double> ratio(bars);
  std::vector<int> dof(bars);  // 0: the answer is out[t] already (no value, or 0)
  SlidePairs<true>(from, b, w, x, y, [&](int t, const PairStats* p) {
    const size_t i = static_cast<size_t>(t - from);
    dof[i] = 0;
    if (!p || p->n < 2) {
      out[t] = kNoValue;
      return;
    }
    const double vx = p->sxx / (p->n - 1), vy = p->syy / (p->n - 1);
    if (std::fabs(vx) <= 3e-7 || std::fabs(vy) <= 3e-7) {
      out[t] = 0.0f;
      return;
    }
    ratio[i] = std::min(vx, vy) / std::max(vx, vy);
    dof[i] = static_cast<int>(p->n) - 1;
  });
  std::vector<int> start(static_cast<size_t>(w) + 1, 0);  // bars of each degree of freedom, in order
  for (int d : dof) ++start[static_cast<size_t>(d)];
  for (size_t d = 0, at = 0; d <= static_cast<size_t>(w); ++d) {
    const int count = start[d];
    start[d] = static_cast<int>(at);
    at += static_cast<size_t>(count);
  }
  std::vector<int> order(bars);
  std::vector<int> next(start);
  for (size_t i = 0; i < bars; ++i) order[static_cast<size_t>(next[static_cast<size_t>(dof[i])]++)] = static_cast<int>(i);
  double r[EqualDofFTest::kBlock], p[EqualDofFTest::kBlock];
  for (int d = 1; d < w; ++d) {
    const int lo = start[static_cast<size_t>(d)], hi = next[static_cast<size_t>(d)];
    if (lo == hi) continue;
    const EqualDofFTest test(d);
    for (int j0 = lo; j0 < hi; j0 += EqualDofFTest::kBlock) {
      const int m = std::min(EqualDofFTest::kBlock, hi - j0);
      for (int i = 0; i < m; ++i) r[i] = ratio[static_cast<size_t>(order[static_cast<size_t>(j0 + i)])];
      test.Apply(r, p, m);
      for (int i = 0; i < m; ++i) out[from + order[static_cast<size_t>(j0 + i)]] = ToResult(p[i]);
    }
  }
}

// FTest with one N (2..kMaxSeriesDof + 1) at every bar: without gaps, the sample variances slide
// at a fixed width and the probabilities are formed a block of bars at a time; with gaps,
// GappedFTest.
bool SteadyFTest(float* out, int a, int b, const float* x, const float* y, const float* nSeries) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len < 2 || len > kMaxSeriesDof + 1 || len > static_cast<int64_t>(b) + 1)
    return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1), start = from - w + 1;
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  if (!AllValid(x, start, b) || !AllValid(y, start, b)) {
    GappedFTest(out, from, b, w, x, y);
    return true;
  }
  // The variance of X at each bar, then the ratio of the smaller to the larger (0: a variance
  // within 3e-7 of 0, whose answer is 0).
  std::vector<double> ratio(static_cast<size_t>(b - from) + 1);
  auto at = [&](int t) -> double& { return ratio[static_cast<size_t>(t - from)]; };
  auto variance = [&](const float* v, int t, double c, double s1, double s2) {
    Central m = CentralOfSums(len, c, s1, s2);
    return SettleM2(m.m2, m.s2, v, t - w + 1, t) / (w - 1);
  };
  SlideAnchored<true, false>(x, len, from, b,
                             [&](int t, double c, int, double s1, double s2) { at(t) = variance(x, t, c, s1, s2); });
  SlideAnchored<true, false>(y, len, from, b, [&](int t, double c, int, double s1, double s2) {
    const double vx = at(t), vy = variance(y, t, c, s1, s2);
    at(t) = std::fabs(vx) <= 3e-7 || std::fabs(vy) <= 3e-7 ? 0.0 : std::min(vx, vy) / std::max(vx, vy);
  });
  const EqualDofFTest test(w - 1);
  double r[EqualDofFTest::kBlock], p[EqualDofFTest::kBlock];
  for (int t0 = from; t0 <= b; t0 += EqualDofFTest::kBlock) {
    const int m = std::min(EqualDofFTest::kBlock, b - t0 + 1);
    for (int i = 0; i < m; ++i) r[i] = at(t0 + i) > 0 ? at(t0 + i) : 1.0;  // placeholder for a zero variance
    test.Apply(r, p, m);
    for (int i = 0; i < m; ++i) out[t0 + i] = at(t0 + i) > 0 ? ToResult(p[i]) : 0.0f;
  }
  return true;
}

}  // namespace

// Population covariance (divides by n).
float* Covar(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double { return p.sxy / p.n; });
}

float* Alike(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.sxx <= 0 || p.syy <= 0) return kNaN;
    return p.sxy / std::sqrt(p.sxx * p.syy);
  });
}

float* Rsq(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.sxx <= 0 || p.syy <= 0) return 0;
    return p.sxy * p.sxy / (p.sxx * p.syy);
  });
}

// Slope of X on Y. A window whose Y values add up to 0 still has a slope; only a zero variance
// gives the conventional 0.
float* Beta(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.sxx <= 0 || p.syy <= 0) return 0;
    return p.sxy / p.syy;
  });
}

float* Intercept(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.sxx == 0) return kNaN;
    return p.meanY - p.sxy / p.sxx * p.meanX;
  });
}

float* SteYX(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  return Pairs(ctx, first, last, x, y, n, [](int64_t len, const PairStats& p) -> double {
    if (len < 3 || p.n < 3 || p.sxx == 0) return kNaN;
    return std::sqrt(std::max(p.syy - p.sxy * p.sxy / p.sxx, 0.0) / (p.n - 2));
  });
}

// Two-tailed F test of equal variances with n - 1 and n - 1 degrees of freedom.
float* FTest(void* ctx, int first, int last, const float* x, const float* y, const float* n) {
  auto steady = [&](float* out, int a, int b) { return SteadyFTest(out, a, b, x, y, n); };
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.n < 2) return kNaN;
    double a = p.sxx / (p.n - 1), b = p.syy / (p.n - 1);
    if (std::fabs(a) <= 3e-7 || std::fabs(b) <= 3e-7) return 0;
    double ratio = std::min(a, b) / std::max(a, b);
    double df = p.n - 1;
    // F cdf at r with (df, df) degrees of freedom: I_{r/(1+r)}(df/2, df/2).
    double cdf = math::IncompleteBeta(df / 2, df / 2, ratio / (1 + ratio));
    return 2 * std::min(cdf, 1 - cdf);
  }, steady);
}
