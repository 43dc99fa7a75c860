/*
 * Wraps Boost.Math special functions and discrete distributions as plain double functions for
 * formulas. Each function first turns arguments outside its domain into NaN, then calls the
 * library under the Quiet policy, which reports errors through errno instead of throwing. Guard
 * then maps any exception that still escapes to NaN. kMaxTrials and kMaxBesselOrder cap trial
 * counts, beta shapes and Bessel orders before the library is reached. The normal CDF and PDF use
 * the standard library alone.
 */
#include "SpecialMath.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

namespace formula::math {
namespace {

namespace bm = boost::math;
// Errors come back as NaN or infinity instead of exceptions; nothing may throw out of a formula.
using Quiet = bm::policies::policy<bm::policies::domain_error<bm::policies::errno_on_error>,
                                   bm::policies::pole_error<bm::policies::errno_on_error>,
                                   bm::policies::overflow_error<bm::policies::errno_on_error>,
                                   bm::policies::underflow_error<bm::policies::ignore_error>,
                                   bm::policies::denorm_error<bm::policies::ignore_error>,
                                   bm::policies::evaluation_error<bm::policies::errno_on_error>,
                                   bm::policies::rounding_error<bm::policies::errno_on_error>,
                                   bm::policies::indeterminate_result_error<bm::policies::errno_on_error>,
                                   bm::policies::max_series_iterations<100000>,
                                   bm::policies::max_root_iterations<200>,
                                   // double all the way: promoting to long double costs several
                                   // times the time for precision no float result can show
                                   bm::policies::promote_double<false>>;

// The result for rejected arguments and caught exceptions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls f and maps any stray exception to NaN.
template <class F>
double Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    return kNaN;
  }
}

}  // namespace

// Phi(z) = erfc(-z/sqrt 2)/2; going through erfc instead of 1 + erf(z/sqrt 2) keeps relative
// precision deep in the lower tail, where 1 + erf would cancel to zero.
double NormCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double NormPdf(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI); }

double NormInv(double p) {
  // Written as a negation so that NaN, for which every comparison is false, is rejected too; p = 0
  // or 1 would have an infinite quantile.
  if (!(p > 0.0 && p < 1.0)) return kNaN;
  // Phi^-1(p) = -sqrt 2 * erfc_inv(2p); for p = 0.5, erfc_inv(1) = 0, giving 0.
  return Guard([&] { return -std::sqrt(2.0) * bm::erfc_inv(2.0 * p, Quiet()); });
}

double LogGamma(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return kNaN;
  return Guard([&] { return bm::lgamma(x, Quiet()); });
}

double GammaP(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0)) return kNaN;
  // P(a, x) tends to 1 as x grows, so an infinite x is answered without the library.
  if (std::isinf(x)) return 1.0;
  return Guard([&] { return bm::gamma_p(a, x, Quiet()); });
}

double GammaPInv(double a, double p) {
  // p = 1 is excluded because its inverse would be infinite.
  if (!(a > 0.0) || !(p >= 0.0 && p < 1.0)) return kNaN;
  return Guard([&] { return bm::gamma_p_inv(a, p, Quiet()); });
}

double IncompleteBeta(double a, double b, double x) {
  // Both shape parameters are capped by kMaxTrials as well as being positive, and x must lie in
  // [0, 1].
  if (!(a > 0.0 && b > 0.0 && a <= kMaxTrials && b <= kMaxTrials && x >= 0.0 && x <= 1.0)) return kNaN;
  return Guard([&] { return bm::ibeta(a, b, x, Quiet()); });
}

double BesselJ(int64_t n, double x) {
  if (n < 0 || n > kMaxBesselOrder || !std::isfinite(x)) return kNaN;
  // J_n(-x) = (-1)^n J_n(x); the library works on x >= 0.
  double sign = (x < 0 && (n & 1)) ? -1.0 : 1.0;
  return sign * Guard([&] { return bm::cyl_bessel_j(static_cast<double>(n), std::fabs(x), Quiet()); });
}

double BesselY(int64_t n, double x) {
  // Y_n and K_n are singular at 0 and not real for negative x, so x must be strictly positive.
  if (n < 0 || n > kMaxBesselOrder || !(x > 0.0) || !std::isfinite(x)) return kNaN;
  return Guard([&] { return bm::cyl_neumann(static_cast<double>(n), x, Quiet()); });
}

double BesselK(int64_t n, double x) {
  if (n < 0 || n > kMaxBesselOrder || !(x > 0.0) || !std::isfinite(x)) return kNaN;
  return Guard([&] { return bm::cyl_bessel_k(static_cast<double>(n), x, Quiet()); });
}

double LogChoose(double n, double k) {
  if (!(k >= 0.0 && k <= n)) return kNaN;
  return Guard([&] {
    // log C(n, k) = lnG(n+1) - lnG(k+1) - lnG(n-k+1); for n = 4, k = 2 that is ln 24 - ln 2 - ln 2
    // = ln 6.
    return bm::lgamma(n + 1.0, Quiet()) - bm::lgamma(k + 1.0, Quiet()) - bm::lgamma(n - k + 1.0, Quiet());
  });
}

double BinomialPmf(double k, double n, double p) {
  // Only the trial count is checked here, and NaN fails it; other invalid parameters are left to
  // the distribution and come back through Quiet or Guard as NaN.
  if (!(n <= kMaxTrials)) return kNaN;
  return Guard([&] { return bm::pdf(bm::binomial_distribution<double, Quiet>(n, p), k); });
}

double BinomialCdf(double k, double n, double p) {
  if (!(n <= kMaxTrials)) return kNaN;
  return Guard([&] { return bm::cdf(bm::binomial_distribution<double, Quiet>(n, p), k); });
}

double PoissonPmf(double k, double mean) {
  return Guard([&] { return bm::pdf(bm::poisson_distribution<double, Quiet>(mean), k); });
}

double PoissonCdf(double k, double mean) {
  return Guard([&] { return bm::cdf(bm::poisson_distribution<double, Quiet>(mean), k); });
}

double NegBinomialPmf(double f, double s, double p) {
  // s is the number of successes and f the number of failures; their total is what kMaxTrials
  // caps.
  if (!(f + s <= kMaxTrials)) return kNaN;
  return Guard([&] { return bm::pdf(bm::negative_binomial_distribution<double, Quiet>(s, p), f); });
}

}  // namespace formula::math
