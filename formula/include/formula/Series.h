// Series conventions shared by every formula function: a series is an array of floats indexed
// by bar number; values below -1e12 (and NaN or infinities) mean "no value"; functions write
// kNoValue for a bar they cannot compute.
#pragma once
#include <cmath>
#include <cstdint>

namespace formula {

// Anything below this reads as missing. The float nearest -1e12 is -999,999,995,904.
inline constexpr float kMissingBelow = -1e12f;
// What a function writes for "no value" (bit pattern 0xD6B5E621).
inline constexpr float kNoValue = -1e14f;

// A value that takes part in a computation: finite and not below kMissingBelow.
// (Two compares: NaN fails both, the infinities fail one.)
inline bool IsValid(float v) { return v >= kMissingBelow && v <= 3.40282347e38f; }

// Stores a computed result: a non-finite result (overflow, NaN from a domain error) becomes
// kNoValue so that no caller ever sees NaN or infinity in a result series.
inline float ToResult(double r) {
  float f = static_cast<float>(r);
  return std::isfinite(f) ? f : kNoValue;
}

// Reads a count (window length, order, k) from a float by truncation without undefined
// behaviour: false for a missing or non-finite value; values beyond +-2^31 are clamped so a
// huge count simply fails the caller's range checks.
inline bool ReadCount(float v, int64_t* out) {
  if (!IsValid(v)) return false;
  double t = std::trunc(static_cast<double>(v));
  if (t > 2147483647.0) t = 2147483647.0;
  if (t < -2147483648.0) t = -2147483648.0;
  *out = static_cast<int64_t>(t);
  return true;
}

}  // namespace formula
