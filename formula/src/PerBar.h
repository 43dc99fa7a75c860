// Functions computed bar by bar from the operands' values at that bar. f returns the result, or
// NaN for "no value"; a missing operand gives no value without calling f.
#pragma once
#include <cmath>
#include <limits>

#include "formula/FormulaCall.h"

namespace formula {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class F>
float* PerBar1(void* ctx, int first, int last, const float* x, F&& f) {
  return RunFormula(ctx, first, last, {x}, [&](float* out, int a, int b) {
    for (int t = a; t <= b; ++t) out[t] = IsValid(x[t]) ? ToResult(f(static_cast<double>(x[t]))) : kNoValue;
  });
}

template <class F>
float* PerBar2(void* ctx, int first, int last, const float* x, const float* y, F&& f) {
  return RunFormula(ctx, first, last, {x, y}, [&](float* out, int a, int b) {
    for (int t = a; t <= b; ++t)
      out[t] = IsValid(x[t]) && IsValid(y[t]) ? ToResult(f(static_cast<double>(x[t]), static_cast<double>(y[t])))
                                              : kNoValue;
  });
}

template <class F>
float* PerBar3(void* ctx, int first, int last, const float* x, const float* y, const float* z, F&& f) {
  return RunFormula(ctx, first, last, {x, y, z}, [&](float* out, int a, int b) {
    for (int t = a; t <= b; ++t)
      out[t] = IsValid(x[t]) && IsValid(y[t]) && IsValid(z[t])
                   ? ToResult(f(static_cast<double>(x[t]), static_cast<double>(y[t]), static_cast<double>(z[t])))
                   : kNoValue;
  });
}

// One value for the whole range (functions of scalars).
inline float* Constant(void* ctx, int first, int last, double value) {
  return RunFormula(ctx, first, last, {}, [&](float* out, int a, int b) {
    const float v = ToResult(value);
    for (int t = a; t <= b; ++t) out[t] = v;
  });
}

// A scalar operand that takes part: finite and not a missing marker.
inline bool ValidScalar(float v) { return IsValid(v); }

}  // namespace formula
