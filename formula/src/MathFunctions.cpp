// Elementary and special functions of one bar's values.
#include <cmath>

#include "PerBar.h"
#include "SpecialMath.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// n! for integral n in double; infinity past 170! (the result then has no value as a float).
double Factorial(double n) {
  // 171! exceeds the largest double, so the loop is cut short there.
  if (n > 170) return INFINITY;
  double r = 1;
  for (int i = 2; i <= static_cast<int>(n); ++i) r *= i;
  return r;
}

// The order is n truncated: n = 2.7 uses order 2; negative orders and orders above kMaxBesselOrder
// have no value.
double Bessel(double x, double n, double (*fn)(int64_t, double)) {
  if (n < 0) return kNaN;
  double order = std::trunc(n);
  if (order > static_cast<double>(math::kMaxBesselOrder)) return kNaN;
  return fn(static_cast<int64_t>(order), x);
}

}  // namespace

float* ACosh(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) { return v < 1 ? kNaN : std::acosh(v); });
}

float* ASinh(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) { return std::asinh(v); });
}

float* ATanh(void* ctx, int first, int last, const float* x) {
  // Both ends ±1 are excluded, where atanh would be infinite.
  return PerBar1(ctx, first, last, x, [](double v) { return std::fabs(v) >= 1 ? kNaN : std::atanh(v); });
}

float* Cosh(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) { return std::cosh(v); });
}

float* Even(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) {
    if (std::fabs(v) >= 1e12) return kNaN;
    // The magnitude rounds up to an even number and the sign is put back: 3.2 gives 4, -3.2 gives
    // -4, and 4 stays 4.
    double r = std::ceil(std::fabs(v) / 2) * 2;
    return v < 0 ? -r : r;
  });
}

float* Fact(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) {
    if (std::fabs(v) >= 1e12) return kNaN;
    double n = std::trunc(v);
    // Below 1 the result is 1/(1-n)!: 0 gives 1/1! = 1, and -2 gives 1/3! = 1/6.
    return n >= 1 ? Factorial(n) : 1.0 / Factorial(1 - n);
  });
}

float* FactDouble(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) {
    if (v < 0) return kNaN;
    if (v < 1) return 1.0;
    if (v > 400) return double(INFINITY);  // 300!! already overflows a float
    double r = 1;
    // Multiplies every second factor from the whole part down: 7.9 gives 7·5·3 = 105.
    for (int i = static_cast<int>(v); i > 1; i -= 2) r *= i;
    return r;
  });
}

float* GammaLn(void* ctx, int first, int last, const float* x) {
  return PerBar1(ctx, first, last, x, [](double v) { return math::LogGamma(v); });
}

float* Combin(void* ctx, int first, int last, const float* n, const float* k) {
  return PerBar2(ctx, first, last, n, k, [](double nv, double kv) {
    double a = std::trunc(nv), b = std::trunc(kv);
    if (b < 0 || b > a) return kNaN;
    // Computed through logarithms: n = 5, k = 2 gives exp(ln 10), rounded to 10; k below 0 or
    // above n has no value.
    double r = std::exp(math::LogChoose(a, b));
    // The logarithms leave a little rounding; a coefficient is an integer.
    return r < 9e15 ? std::round(r) : r;
  });
}

float* BesselJ(void* ctx, int first, int last, const float* x, const float* n) {
  return PerBar2(ctx, first, last, x, n, [](double xv, double nv) {
    // x = 0 with an order of 2 or more returns 0 here without reaching Bessel.
    if (xv == 0 && nv >= 2) return 0.0;
    return Bessel(xv, nv, math::BesselJ);
  });
}

float* BesselY(void* ctx, int first, int last, const float* x, const float* n) {
  // Y and K take the same order checks as J but have no x = 0 case.
  return PerBar2(ctx, first, last, x, n, [](double xv, double nv) { return Bessel(xv, nv, math::BesselY); });
}

float* BesselK(void* ctx, int first, int last, const float* x, const float* n) {
  return PerBar2(ctx, first, last, x, n, [](double xv, double nv) { return Bessel(xv, nv, math::BesselK); });
}
