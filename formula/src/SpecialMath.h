// Special functions and distributions behind the formula functions. Every routine returns NaN
// (never throws) for a domain error or a failed evaluation; callers turn NaN into "no value".
#pragma once
#include <cstdint>

namespace formula::math {

double NormCdf(double z);
double NormPdf(double z);
// Inverse of NormCdf for 0 < p < 1; NaN otherwise.
double NormInv(double p);
// ln Gamma(x) for x > 0.
double LogGamma(double x);
// Regularised lower incomplete gamma P(a, x), a > 0, x >= 0.
double GammaP(double a, double x);
// x with GammaP(a, x) = p, a > 0, 0 <= p < 1.
double GammaPInv(double a, double p);
// Regularised incomplete beta I_x(a, b); NaN for a or b above kMaxTrials.
double IncompleteBeta(double a, double b, double x);
// Bessel functions of integer order n >= 0 (NaN for orders above kMaxBesselOrder).
inline constexpr int64_t kMaxBesselOrder = 100000;
double BesselJ(int64_t n, double x);
double BesselY(int64_t n, double x);
double BesselK(int64_t n, double x);
// ln of the binomial coefficient n over k, 0 <= k <= n.
double LogChoose(double n, double k);
// The most trials (and the largest beta parameters) the discrete distributions accept. Beyond it
// the incomplete beta's continued fraction needs ever more steps (minutes for one value at 1e25
// trials) and a double no longer holds the counts' differences, so the results would be noise.
inline constexpr double kMaxTrials = 1e10;
// Binomial distribution (n trials, probability p), 0 < p < 1; NaN for n above kMaxTrials.
double BinomialPmf(double k, double n, double p);
double BinomialCdf(double k, double n, double p);
// Poisson distribution with mean > 0.
double PoissonPmf(double k, double mean);
double PoissonCdf(double k, double mean);
// Negative binomial: f failures before the s-th success, 0 < p < 1; NaN when f + s is above
// kMaxTrials.
double NegBinomialPmf(double f, double s, double p);

}  // namespace formula::math
