// Window statistics of one series: means, products, dispersion and skewness.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "SparseTable.h"
#include "SpecialMath.h"
#include "SteadyWindow.h"
#include "WindowLoop.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

template <int K, class Result>
float* Moments(void* ctx, int first, int last, const float* x, const float* n, Result&& result) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    if constexpr (K <= 3) {
      if (SteadySlide<(K > 2)>(out, a, b, x, n, result)) return;
    }
    MomentTerms<K> term{x};
    SlidingSums<K, MomentTerms<K>> sums(term);
    ForEachWindow(out, a, b, n, sums, [&](int t, int64_t len, int lo) {
      Central c = CentralOf(term, sums);
      if constexpr (K > 2) c.m2 = SettleM2(c.m2, c.s2, x, lo, t);
      return result(t, len, c);
    });
  });
}

// Reciprocals of the valid non-zero values, worked out once per bar (0 marks a bar that does not
// count) before the window slides over them.
struct ReciprocalTerms {
  using Acc = double;
  const double* inv;
  int base;
  void Anchor(int, int) {}
  bool Terms(int i, double* v) const {
    const double r = inv[i - base];
    if (r == 0) return false;
    v[0] = 1;
    v[1] = r;
    return true;
  }
};

// Signs, zeros and log-magnitudes, so a product is exp of a sum. countMissing: every bar counts
// and v[0] counts the missing ones (a product with a gap has no value).
struct ProductTerms {
  using Acc = long double;
  const float* x;
  bool countMissing;
  void Anchor(int, int) {}
  bool Terms(int i, long double* v) const {
    float xi = x[i];
    if (!IsValid(xi)) {
      if (!countMissing) return false;
      v[0] = 1, v[1] = v[2] = v[3] = v[4] = 0;
      return true;
    }
    v[0] = countMissing ? 0 : 1;
    v[1] = xi < 0;
    v[2] = xi == 0;
    v[3] = xi != 0 ? std::log(std::fabs(static_cast<double>(xi))) : 0.0;
    v[4] = 1;
    return true;
  }
};

// Negatives, zeros and log-magnitudes of the valid values, the logarithms looked up.
struct LogTerms {
  using Acc = double;
  const float* x;
  const double* logs;
  int base;
  void Anchor(int, int) {}
  bool Terms(int i, double* v) const {
    const float xi = x[i];
    if (!IsValid(xi)) return false;
    v[0] = xi < 0;
    v[1] = xi == 0;
    v[2] = logs[i - base];
    return true;
  }
};

}  // namespace

float* Mean(void* ctx, int first, int last, const float* x, const float* n) {
  return Moments<2>(ctx, first, last, x, n, [](int, int64_t, const Central& c) -> double {
    return c.n > 0 ? c.mean : kNaN;
  });
}

namespace {

// Steady windows: the reciprocals and the count of the valid non-zero values slide at a fixed
// width (the sum formed afresh now and then so rounding cannot drift). Gaps: whether a value may
// be missing (a missing value counts as a zero does: not at all).
template <bool Gaps>
void SteadyHarMeanOver(float* out, int from, int b, int w, const float* x) {
  auto counts = [&](int i) { return Gaps ? IsValid(x[i]) && x[i] != 0 : x[i] != 0; };
  auto inverse = [&](int i) { return counts(i) ? 1.0 / x[i] : 0.0; };
  for (int t = from; t <= b;) {
    double sum = 0;
    int count = 0;
    for (int i = t - w + 1; i <= t; ++i) sum += inverse(i), count += counts(i);
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(w)));
    for (;;) {
      out[t] = sum == 0 || (Gaps && !IsValid(x[t])) ? kNoValue : ToResult(count / sum);
      if (++t > until) break;
      // One add a bar on the sum's chain: the difference is formed off it.
      sum += inverse(t) - inverse(t - w);
      count += counts(t) - counts(t - w);
    }
  }
}

bool SteadyHarMean(float* out, int a, int b, const float* x, const float* nSeries) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len < 1 || len > static_cast<int64_t>(b) + 1) return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1);
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  if (AllValid(x, from - w + 1, b)) SteadyHarMeanOver<false>(out, from, b, w, x);
  else SteadyHarMeanOver<true>(out, from, b, w, x);
  return true;
}

}  // namespace

float* HarMean(void* ctx, int first, int last, const float* x, const float* n) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    if (SteadyHarMean(out, a, b, x, n)) return;
    int lowest;
    int64_t longest;
    if (!WindowSpan(n, a, b, &lowest, &longest)) {
      FillNoValue(out, a, b);
      return;
    }
    std::vector<double> inv(static_cast<size_t>(b - lowest) + 1);
    for (int j = lowest; j <= b; ++j)
      inv[static_cast<size_t>(j - lowest)] = IsValid(x[j]) && x[j] != 0 ? 1.0 / x[j] : 0.0;
    ReciprocalTerms term{inv.data(), lowest};
    SlidingSums<2, ReciprocalTerms> sums(term);
    ForEachWindow(out, a, b, n, sums, [&](int t, int64_t, int) -> double {
      if (!IsValid(x[t]) || sums[1] == 0) return kNaN;
      return sums[0] / sums[1];
    });
  });
}

namespace {

// ln v for the magnitude v > 0 of a float, inline and without the special cases a library
// logarithm must weigh: v = 2^e m with m in [1, 2); m's top 7 bits pick c near m from a table of
// ln c and 1/c, and ln m = ln c + ln(1 + r) with r = m/c - 1, |r| < 1/256, whose series to r^4
// leaves an error below 2e-13 (the window's mean of logarithms needs about 1e-9).
class FloatLog {
 public:
  FloatLog() {
    for (int i = 0; i < kSize; ++i) {
      const double c = 1 + (i + 0.5) / kSize;
      inv_[i] = 1 / c;
      log_[i] = std::log(c);
    }
  }
  double operator()(double v) const {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e = static_cast<int>(bits >> 52) - 1023;  // v is a normal double: a float's magnitude
    const int i = static_cast<int>(bits >> (52 - 7)) & (kSize - 1);
    const uint64_t mbits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &mbits, sizeof m);
    const double r = m * inv_[i] - 1;
    return e * kLn2 + log_[i] + r * (1 - r * (0.5 - r * (1.0 / 3 - r * 0.25)));
  }

 private:
  static constexpr int kSize = 128;
  static constexpr double kLn2 = 0.69314718055994530942;
  double inv_[kSize], log_[kSize];
};

// e^y for y between the logarithms of the smallest and the largest float (a geometric mean of
// floats is a float), inline: y = k ln2/64 + r with |r| <= ln2/128, e^y = 2^(k/64) e^r, 2^(k/64) from
// its whole part put into the exponent bits and a 64-entry table, e^r from its series to r^4
// (relative error below 1e-13).
class FloatExp {
 public:
  FloatExp() {
    for (int j = 0; j < kSteps; ++j) table_[j] = std::exp2(static_cast<double>(j) / kSteps);
  }
  double operator()(double y) const {
    // Adding 1.5 * 2^52 rounds y / step to an integer held in the low bits of the sum.
    double kd = y * kInvStep + kShift;
    uint64_t kb;
    std::memcpy(&kb, &kd, sizeof kb);
    const int64_t k = static_cast<int64_t>(kb - kShiftBits);
    kd -= kShift;
    const double r = y - kd * kStep;
    const uint64_t scaleBits = static_cast<uint64_t>((k >> 6) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return scale * table_[k & (kSteps - 1)] * (1 + r * (1 + r * (0.5 + r * (1.0 / 6 + r * (1.0 / 24)))));
  }

 private:
  static constexpr int kSteps = 64;
  static constexpr double kStep = 0.69314718055994530942 / kSteps, kInvStep = kSteps / 0.69314718055994530942;
  static constexpr double kShift = 6755399441055744.0;
  static constexpr uint64_t kShiftBits = 0x4338000000000000ull;
  double table_[kSteps];
};

// ln |x| for the bars start..b (0 for a zero and, with Gaps, for a missing value), indexed from
// start.
template <bool Gaps>
std::unique_ptr<double[]> LogMagnitudes(const float* x, int start, int b) {
  static const FloatLog ln;
  // (left uninitialised: every element is written before it is read)
  std::unique_ptr<double[]> logs(new double[static_cast<size_t>(b - start) + 1]);
  for (int j = start; j <= b; ++j) {
    const double v = std::fabs(static_cast<double>(x[j]));
    logs[static_cast<size_t>(j - start)] = v != 0 && (!Gaps || IsValid(x[j])) ? ln(v) : 0.0;
  }
  return logs;
}

// A bar whose value is negative (a missing value is not).
template <bool Gaps>
bool NegativeAt(const float* x, int i) {
  return Gaps ? x[i] < 0 && IsValid(x[i]) : x[i] < 0;
}

// Steady windows: one logarithm per bar, summed over a fixed-width slide (formed afresh now and
// then so rounding cannot drift); negatives and zeros remembered by position. Gaps: whether a
// value may be missing (left out of the window; a bar without a value gets none).
template <bool Gaps>
void SteadyGeoMeanOver(float* out, int from, int b, int w, const float* x) {
  const int start = from - w + 1;
  if (w == 1) {
    for (int t = from; t <= b; ++t) out[t] = !Gaps || IsValid(x[t]) ? x[t] : kNoValue;  // x^(1/1), whatever its sign
    return;
  }
  static const FloatExp expOf;
  const std::unique_ptr<double[]> logs = LogMagnitudes<Gaps>(x, start, b);
  auto at = [&](int i) { return logs[static_cast<size_t>(i - start)]; };  // the logarithm of bar i
  int lastNegative = -1, lastZero = -1;
  for (int i = start; i < from; ++i) {
    if (NegativeAt<Gaps>(x, i)) lastNegative = i;
    if (x[i] == 0) lastZero = i;
  }
  for (int t = from; t <= b;) {
    double sum = 0;
    for (int i = t - w + 1; i <= t; ++i) sum += at(i);
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(w)));
    for (;;) {
      if (NegativeAt<Gaps>(x, t)) lastNegative = t;
      if (x[t] == 0) lastZero = t;
      // (the exponent uses N, not the count; a negative value has no real root)
      out[t] = (Gaps && !IsValid(x[t])) || lastNegative > t - w ? kNoValue
               : lastZero > t - w                               ? 0.0f
                                                                : ToResult(expOf(sum / w));
      if (++t > until) break;
      sum += at(t) - at(t - w);  // one add a bar on the sum's chain
    }
  }
}

bool SteadyGeoMean(float* out, int a, int b, const float* x, const float* nSeries) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len < 1 || len > static_cast<int64_t>(b) + 1) return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1);
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  if (AllValid(x, from - w + 1, b)) SteadyGeoMeanOver<false>(out, from, b, w, x);
  else SteadyGeoMeanOver<true>(out, from, b, w, x);
  return true;
}

}  // namespace

float* GeoMean(void* ctx, int first, int last, const float* x, const float* n) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    if (SteadyGeoMean(out, a, b, x, n)) return;
    int lowest;
    int64_t longest;
    if (!WindowSpan(n, a, b, &lowest, &longest)) {
      FillNoValue(out, a, b);
      return;
    }
    // One logarithm per bar, in a loop of its own, instead of one each time a bar enters or
    // leaves a window.
    std::vector<double> logs(static_cast<size_t>(b - lowest) + 1);
    for (int j = lowest; j <= b; ++j) {
      const double v = std::fabs(static_cast<double>(x[j]));
      logs[static_cast<size_t>(j - lowest)] = IsValid(x[j]) && v != 0 ? std::log(v) : 0.0;
    }
    LogTerms term{x, logs.data(), lowest};
    SlidingSums<3, LogTerms> sums(term);
    ForEachWindow(out, a, b, n, sums, [&](int t, int64_t len, int) -> double {
      if (!IsValid(x[t])) return kNaN;
      if (len == 1) return x[t];          // x^(1/1), whatever its sign
      if (sums[0] > 0) return kNaN;       // a negative value has no real root
      if (sums[1] > 0) return 0;
      return std::exp(sums[2] / static_cast<double>(len));  // the exponent uses N, not the count
    });
  });
}

constexpr int64_t kMultipliedWindow = 64;

namespace {

// Steady short windows: the bars are cut into blocks of w, and the product over t - w + 1..t is
// the product from its start to the end of the previous block (a suffix product of that block)
// times the product from the start of t's block to t (a running prefix product), so each bar
// costs three multiplications instead of w. Long double holds any product of up to 64 floats
// without overflow or underflow, whatever the order of the factors. Zeros (and, with Gaps, missing
// values) are taken out of the products and remembered by position: a window that holds a
// missing value has no product, else one that holds a zero gives 0.
template <bool Gaps>
void SteadyProductsOver(float* out, int from, int b, int w, const float* x) {
  const int start = from - w + 1;
  auto factor = [&](int i) -> long double { return x[i] != 0 && (!Gaps || IsValid(x[i])) ? x[i] : 1.0L; };
  int lastZero = -1, lastGap = -1;
  auto note = [&](int i) {
    if (x[i] == 0) lastZero = i;
    if (Gaps && !IsValid(x[i])) lastGap = i;
  };
  auto value = [&](int t, long double product) {
    return lastGap > t - w ? kNoValue : lastZero > t - w ? 0.0f : ToResult(static_cast<double>(product));
  };
  long double prefix = 1;
  for (int i = start; i <= from; ++i) {
    note(i);
    prefix *= factor(i);
  }
  out[from] = value(from, prefix);
  long double suffix[kMultipliedWindow + 1];
  for (int block = from + 1; block <= b; block += w) {
    suffix[w] = 1;
    for (int i = w - 1; i >= 0; --i) suffix[i] = suffix[i + 1] * factor(block - w + i);
    prefix = 1;
    const int end = std::min(b, block + w - 1);
    for (int t = block; t <= end; ++t) {
      prefix *= factor(t);
      note(t);
      out[t] = value(t, prefix * suffix[t - block + 1]);  // suffix[w] = 1: the window is this block
    }
  }
}

bool SteadyProducts(float* out, int a, int b, const float* x, const float* nSeries) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len < 1 || len > kMultipliedWindow || len > static_cast<int64_t>(b) + 1)
    return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1);
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  if (AllValid(x, from - w + 1, b)) SteadyProductsOver<false>(out, from, b, w, x);
  else SteadyProductsOver<true>(out, from, b, w, x);
  return true;
}

// Steady windows longer than kMultipliedWindow: the product is exp of a sliding sum of logarithms
// (formed afresh now and then), its sign the parity of the negative values in the window, a zero
// and (with Gaps) a missing value remembered by position.
template <bool Gaps>
void SteadyLogProductsOver(float* out, int from, int b, int w, const float* x) {
  const int start = from - w + 1;
  const std::unique_ptr<double[]> logs = LogMagnitudes<Gaps>(x, start, b);
  auto at = [&](int i) { return logs[static_cast<size_t>(i - start)]; };
  int negatives = 0, lastZero = -1, lastGap = -1;
  for (int i = start; i < from; ++i) {
    negatives += NegativeAt<Gaps>(x, i);
    if (x[i] == 0) lastZero = i;
    if (Gaps && !IsValid(x[i])) lastGap = i;
  }
  for (int t = from; t <= b;) {
    double sum = 0;
    for (int i = t - w + 1; i < t; ++i) sum += at(i);
    const int until = static_cast<int>(std::min<int64_t>(b, t + RebuildEvery(w)));
    for (; t <= until; ++t) {
      sum += at(t);
      negatives += NegativeAt<Gaps>(x, t);
      if (x[t] == 0) lastZero = t;
      if (Gaps && !IsValid(x[t])) lastGap = t;
      if (lastGap > t - w) {
        out[t] = kNoValue;
      } else {
        const double r = std::exp(sum);
        out[t] = lastZero > t - w ? 0.0f : ToResult(negatives % 2 ? -r : r);
      }
      sum -= at(t - w + 1);
      negatives -= NegativeAt<Gaps>(x, t - w + 1);
    }
  }
}

bool SteadyLogProducts(float* out, int a, int b, const float* x, const float* nSeries) {
  int64_t len;
  if (!SteadyCount(nSeries, a, b, &len) || len <= kMultipliedWindow || len > static_cast<int64_t>(b) + 1)
    return false;
  const int w = static_cast<int>(len);
  const int from = std::max(a, w - 1);
  for (int t = a; t < from; ++t) out[t] = kNoValue;
  if (AllValid(x, from - w + 1, b)) SteadyLogProductsOver<false>(out, from, b, w, x);
  else SteadyLogProductsOver<true>(out, from, b, w, x);
  return true;
}

}  // namespace

float* Mular(void* ctx, int first, int last, const float* x, const float* n) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    if (SteadyProducts(out, a, b, x, n) || SteadyLogProducts(out, a, b, x, n)) return;
    ProductTerms term{x, true};
    SlidingSums<5, ProductTerms> sums(term);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo = 0;
      // N = 0 multiplies everything from bar 0.
      if (!ReadCount(n[t], &len) || (len != 0 && !LastBars(t, len, &lo)) || len < 0) {
        out[t] = kNoValue;
        continue;
      }
      if (len > 0 && len <= kMultipliedWindow) {
        // A short window is multiplied out: fewer operations than a logarithm in and out.
        double p = 1;
        bool gap = false, zero = false;
        for (int i = lo; i <= t; ++i) {
          gap |= !IsValid(x[i]);
          zero |= x[i] == 0;
          p *= x[i];
        }
        // (A zero wins over a product that overflowed before reaching it.)
        out[t] = gap ? kNoValue : zero ? 0.0f : ToResult(p);
        continue;
      }
      sums.Move(lo, t);
      if (sums[0] > 0) {
        out[t] = kNoValue;
        continue;
      }
      long double r = sums[2] > 0 ? 0.0L : std::exp(sums[3]);
      out[t] = ToResult(static_cast<double>(std::fmod(sums[1], 2.0L) != 0 ? -r : r));
    }
  });
}

float* StDev(void* ctx, int first, int last, const float* x, const float* n) {
  return Moments<3>(ctx, first, last, x, n, [&](int t, int64_t len, const Central& c) -> double {
    if (len < 2 || c.n < 2 || !IsValid(x[t])) return kNaN;
    return std::sqrt(c.m2 / (c.n - 1));  // rounding can leave a tiny negative
  });
}

float* Drl(void* ctx, int first, int last, const float* x, const float* n) {
  return Moments<3>(ctx, first, last, x, n, [&](int t, int64_t len, const Central& c) -> double {
    if (len < 3 || c.n < 3 || !IsValid(x[t])) return kNaN;
    return std::sqrt(c.m2 / (c.n - 2));
  });
}

// Adjusted sample skewness n/((n-1)(n-2)) * sum(((x - mean)/s)^3), s the sample deviation.
float* Skew(void* ctx, int first, int last, const float* x, const float* n) {
  return Moments<4>(ctx, first, last, x, n, [&](int t, int64_t len, const Central& c) -> double {
    if (len < 3 || c.n < 3 || !IsValid(x[t]) || c.m2 <= 0) return kNaN;
    long double s = std::sqrt(c.m2 / (c.n - 1));
    return c.n / ((c.n - 1) * (c.n - 2)) * c.m3 / (s * s * s);
  });
}

float* ZTest(void* ctx, int first, int last, const float* x, const float* mu, const float* n) {
  if (!mu) return RunFormula(ctx, first, last, {nullptr}, [](float*, int, int) {});
  return Moments<3>(ctx, first, last, x, n, [&](int t, int64_t len, const Central& c) -> double {
    if (len < 0 || c.n < 2 || !IsValid(x[t]) || !IsValid(mu[t]) || c.m2 <= 0) return kNaN;
    // z = (mean - mu) sqrt(n) / s with s = sqrt(m2 / (n - 1)): one root and one division a bar.
    const double z = (c.mean - mu[t]) * std::sqrt(c.n * (c.n - 1) / c.m2);
    // 1 - Phi(z) as the upper tail itself, which keeps its digits where Phi(z) is near 1
    return math::NormCdf(-z);
  });
}
