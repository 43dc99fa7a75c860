// Window statistics of two series over the bars where both have values.
#include <cmath>

#include "SpecialMath.h"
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
    cx = n ? static_cast<float>(sx / n) : 0.0f;
    cy = n ? static_cast<float>(sy / n) : 0.0f;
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

template <class Result>
float* Pairs(void* ctx, int first, int last, const float* x, const float* y, const float* n, Result&& result) {
  return RunFormula(ctx, first, last, {x, y, n}, [&](float* out, int a, int b) {
    PairTerms term{x, y};
    SlidingSums<6, PairTerms> s(term);
    ForEachWindow(out, a, b, n, s, [&](int t, int64_t len, int lo) -> double {
      if (!IsValid(x[t]) || !IsValid(y[t]) || s[0] < 1) return kNaN;
      PairStats p;
      p.n = s[0];
      p.meanX = term.cx + s[1] / p.n;
      p.meanY = term.cy + s[2] / p.n;
      p.sxx = SettleM2(s[3] - s[1] * s[1] / p.n, s[3], x, lo, t, y);
      p.syy = SettleM2(s[4] - s[2] * s[2] / p.n, s[4], y, lo, t, x);
      p.sxy = s[5] - s[1] * s[2] / p.n;
      if (p.sxx == 0 || p.syy == 0) p.sxy = 0;  // a constant series has no covariance
      return result(len, p);
    });
  });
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
  return Pairs(ctx, first, last, x, y, n, [](int64_t, const PairStats& p) -> double {
    if (p.n < 2) return kNaN;
    double a = p.sxx / (p.n - 1), b = p.syy / (p.n - 1);
    if (std::fabs(a) <= 3e-7 || std::fabs(b) <= 3e-7) return 0;
    double ratio = std::min(a, b) / std::max(a, b);
    double df = p.n - 1;
    // F cdf at r with (df, df) degrees of freedom: I_{r/(1+r)}(df/2, df/2).
    double cdf = math::IncompleteBeta(df / 2, df / 2, ratio / (1 + ratio));
    return 2 * std::min(cdf, 1 - cdf);
  });
}
