// Probability distributions. Scalar-operand functions compute one value for the whole range.
#include <cmath>

#include "PerBar.h"
#include "SpecialMath.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// Both end points count as probabilities; Binomial and NegBiNomDist give p = 0 and p = 1 their own
// answers before the series routines are reached.
bool IsProbability(double p) { return p >= 0 && p <= 1; }

// Truncation of a count that may be far out of any integer range (kept in double).
double Whole(double v) { return std::trunc(v); }

// Probability of exactly k successes in n trials, or of at most k when cumulative. Both counts are
// truncated first, so k = 2.9 and n = 5.7 are read as 2 and 5.
double Binomial(double k, double n, double p, bool cumulative) {
  k = Whole(k), n = Whole(n);
  // Input outside the domain returns kNaN, which by the shared rule becomes no value. This
  // includes n above kMaxTrials.
  if (k < 0 || n < k || n < 0 || n > math::kMaxTrials || !IsProbability(p)) return kNaN;
  // Certain outcomes: every trial fails (p = 0) or succeeds (p = 1).
  if (p == 0) return cumulative ? 1.0 : (k == 0 ? 1.0 : 0.0);
  // With p = 1 all n trials succeed. The cumulative value is 1 only once k reaches n, and the
  // whole mass sits at k = n. For example, k = 3 and n = 5 give 0 in both modes.
  if (p == 1) return cumulative ? (k >= n ? 1.0 : 0.0) : (k == n ? 1.0 : 0.0);
  // Only 0 < p < 1 gets this far.
  return cumulative ? math::BinomialCdf(k, n, p) : math::BinomialPmf(k, n, p);
}

}  // namespace

// (v - mean) / sd per bar, with one scalar sd for the whole range.
float* Standardize(void* ctx, int first, int last, const float* x, const float* mean, float sd) {
  // A missing, zero or negative sd fills the whole range with no value instead of dividing by it.
  if (!ValidScalar(sd) || sd <= 0) {
    return RunFormula(ctx, first, last, {}, [](float* out, int a, int b) { FillNoValue(out, a, b); });
  }
  return PerBar2(ctx, first, last, x, mean, [sd](double v, double m) { return (v - m) / sd; });
}

// A nonzero cumulative gives the normal distribution function at z. Otherwise it gives the
// standard density divided by s, which rescales it to N(m, s).
float* NormDist(void* ctx, int first, int last, const float* x, const float* mu, const float* sigma, int cumulative) {
  return PerBar3(ctx, first, last, x, mu, sigma, [cumulative](double v, double m, double s) {
    if (s <= 0) return kNaN;
    double z = (v - m) / s;
    return cumulative ? math::NormCdf(z) : math::NormPdf(z) / s;
  });
}

// Only the cumulative lognormal: the normal distribution function of ln v under mean m and
// deviation s. v <= 0 has no logarithm and gives no value.
float* LogNormDist(void* ctx, int first, int last, const float* x, const float* mu, const float* sigma) {
  return PerBar3(ctx, first, last, x, mu, sigma, [](double v, double m, double s) {
    if (v <= 0 || s <= 0) return kNaN;
    return math::NormCdf((std::log(v) - m) / s);
  });
}

// Inverse of LogNormDist: exp(m + s·z), where z is the standard normal quantile of p.
float* LogInv(void* ctx, int first, int last, const float* p, const float* mu, const float* sigma) {
  return PerBar3(ctx, first, last, p, mu, sigma, [](double pv, double m, double s) {
    if (!(pv > 0 && pv < 1) || s <= 0) return kNaN;  // the inverse is infinite at 0 and 1
    return std::exp(m + s * math::NormInv(pv));
  });
}

// Half-width of a normal confidence interval, z(1 - alpha/2)·s/√n. For example, alpha 0.05, s = 2
// and n = 4 give about 1.96·2/2 = 1.96.
float* Confidence(void* ctx, int first, int last, float alpha, const float* sd, const float* size) {
  const double a = alpha;
  return PerBar2(ctx, first, last, sd, size, [a](double s, double n) {
    n = Whole(n);
    // alpha is checked inside the per-bar function, so a bad alpha gives no value at every bar.
    // The size n is truncated first, so 0.9 counts as 0 and is refused.
    if (!(a > 0 && a < 1) || s <= 0 || n < 1) return kNaN;
    return math::NormInv(1 - a / 2) * s / std::sqrt(n);
  });
}

float* ExponDist(void* ctx, int first, int last, const float* x, const float* lambda, int cumulative) {
  return PerBar2(ctx, first, last, x, lambda, [cumulative](double v, double l) {
    if (l <= 0) return kNaN;
    // The distribution function is 1 - e^(-l·v), and expm1 keeps its precision when l·v is small.
    // Below 0 the distribution function is 0, and the density is 0 for v <= 0.
    if (cumulative) return v >= 0 ? -std::expm1(-l * v) : 0.0;
    return v > 0 ? l * std::exp(-l * v) : 0.0;
  });
}

float* GammaDist(void* ctx, int first, int last, float x, float alpha, float beta, float cumulative) {
  double r = kNaN;
  if (ValidScalar(x) && ValidScalar(alpha) && ValidScalar(beta) && ValidScalar(cumulative) && x >= 0 && alpha > 0 &&
      beta > 0) {
    const double xv = x, a = alpha, b = beta;
    if (cumulative != 0) {
      // beta is a scale, so the regularised lower incomplete gamma is taken at x / beta.
      r = math::GammaP(a, xv / b);
    } else if (xv == 0) {
      // At x = 0 the density is 1/beta for alpha = 1, 0 for alpha > 1, and unbounded for alpha <
      // 1.
      r = a < 1 ? kNaN : (a == 1 ? 1 / b : 0.0);  // the density is unbounded at 0 for a < 1
    } else {
      // x^(a-1)·e^(-x/b) / (b^a·Γ(a)) is computed in logarithms so that neither the powers nor
      // Γ(a) overflow.
      r = std::exp((a - 1) * std::log(xv) - xv / b - a * std::log(b) - math::LogGamma(a));
    }
  }
  return Constant(ctx, first, last, r);
}

float* GammaInv(void* ctx, int first, int last, float p, float alpha, float beta) {
  double r = kNaN;
  if (ValidScalar(p) && ValidScalar(alpha) && ValidScalar(beta) && p >= 0 && p < 1 && alpha > 0 && beta > 0)
    r = p <= 3e-7f ? 0.0 : math::GammaPInv(alpha, p) * beta;
  return Constant(ctx, first, last, r);
}

float* BiNomDist(void* ctx, int first, int last, float k, float n, float p, float cumulative) {
  double r = kNaN;
  if (ValidScalar(k) && ValidScalar(n) && ValidScalar(p) && ValidScalar(cumulative))
    r = Binomial(k, n, p, cumulative != 0);
  return Constant(ctx, first, last, r);
}

// The smallest k whose cumulative binomial probability reaches alpha (binary search over k).
float* CritBiNom(void* ctx, int first, int last, const float* n, const float* p, const float* alpha) {
  // n and p are read per bar. Because p is checked as a probability, p = 0 and p = 1 are also
  // handled through Binomial's certain-outcome cases.
  return PerBar3(ctx, first, last, n, p, alpha, [](double nv, double pv, double a) {
    nv = Whole(nv);
    // (within kMaxTrials every count is exact in a double, so lo = mid + 1 always moves on)
    if (nv < 0 || nv > math::kMaxTrials || !IsProbability(pv) || !IsProbability(a)) return kNaN;
    // The answer stays within [lo, hi], and hi = n qualifies because the distribution function
    // there is 1. For example, n = 2, p = 0.5, alpha = 0.7: mid 1 gives 0.75, so hi becomes 1; mid
    // 0 gives 0.25, so lo becomes 1; the result is 1.
    double lo = 0, hi = nv;
    while (lo < hi) {
      double mid = std::floor((lo + hi) / 2);
      double cdf = Binomial(mid, nv, pv, true);
      // NaN from Binomial ends the search with no value.
      if (std::isnan(cdf)) return kNaN;
      if (cdf >= a) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  });
}

// Probability of f failures before the s-th success. Both counts are truncated, and f + s is
// bounded by kMaxTrials.
float* NegBiNomDist(void* ctx, int first, int last, const float* f, const float* s, const float* p) {
  return PerBar3(ctx, first, last, f, s, p, [](double fv, double sv, double pv) {
    fv = Whole(fv), sv = Whole(sv);
    if (!IsProbability(pv) || fv < 0 || sv < 1 || fv + sv > math::kMaxTrials) return kNaN;
    // Trials that always succeed allow no failures.
    if (pv == 1) return fv == 0 ? 1.0 : 0.0;
    // Trials that never succeed never reach s successes.
    if (pv == 0) return 0.0;
    return math::NegBinomialPmf(fv, sv, pv);
  });
}

float* HypGeomDist(void* ctx, int first, int last, float k, float n, float kPop, float m) {
  double r = kNaN;
  if (ValidScalar(k) && ValidScalar(n) && ValidScalar(kPop) && ValidScalar(m)) {
    const double kv = Whole(k), nv = Whole(n), K = Whole(kPop), M = Whole(m);
    // Every count in the three binomial coefficients must be a valid choice. Otherwise r stays
    // NaN. Working in log-choose keeps large populations from overflowing.
    if (kv >= 0 && nv >= 0 && K >= 0 && M >= nv && M >= K && nv >= kv && K >= kv && M - K >= nv - kv)
      r = std::exp(math::LogChoose(K, kv) + math::LogChoose(M - K, nv - kv) - math::LogChoose(M, nv));
  }
  return Constant(ctx, first, last, r);
}

float* Poisson(void* ctx, int first, int last, float x, float mean, float cumulative) {
  double r = kNaN;
  if (ValidScalar(x) && ValidScalar(mean) && ValidScalar(cumulative)) {
    const double k = Whole(x);
    // The test uses x before truncation, so x = -0.5 returns -1 even though k would be 0.
    if (x < 0) {
      r = -1;  // the documented answer for a negative count
    } else if (mean == 0) {
      r = cumulative != 0 ? 1.0 : (k == 0 ? 1.0 : 0.0);
    } else if (mean > 0) {
      r = cumulative != 0 ? math::PoissonCdf(k, mean) : math::PoissonPmf(k, mean);
    }
  }
  return Constant(ctx, first, last, r);
}
