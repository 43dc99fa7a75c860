// Functions that look back over earlier bars: new highs and lows, runs, counts since an event,
// bars needed to reach a sum, a recursive average, and the gcd and lcm of a window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "PerBar.h"
#include "SparseTable.h"
#include "SteadyWindow.h"
#include "WindowCursor.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// NewHBars / NewLBars: going back from t - 1, bars to the N-th earlier bar that is higher
// (lower) than t. Each bar is a backward scan that passes over whole blocks of bars none of which
// can count; a block's extreme is found the first time a scan reaches it and kept for the other
// bars of the call. So a call does work for the bars it computes and the stretch their answers
// span, not for the whole history (only a bar with fewer than N such bars looks back to bar 0).
float* NewBars(void* ctx, int first, int last, const float* x, const float* n, bool higher) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    constexpr int kBlock = 64;
    const float none = higher ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    auto beyond = [higher](float u, float v) { return higher ? u > v : u < v; };
    std::vector<float> extreme(static_cast<size_t>(b / kBlock) + 1, std::numeric_limits<float>::quiet_NaN());
    auto blockExtreme = [&](int k) {
      float& e = extreme[static_cast<size_t>(k)];
      if (std::isnan(e)) {
        e = none;
        for (int i = k * kBlock; i < (k + 1) * kBlock; ++i)
          if (IsValid(x[i]) && beyond(x[i], e)) e = x[i];
      }
      return e;
    };
    for (int t = a; t <= b; ++t) {
      out[t] = kNoValue;
      int64_t len;
      if (t < 2 || !IsValid(x[t]) || !ReadCount(n[t], &len) || len < 1) continue;
      const float v = x[t];
      int64_t count = 0;
      int found = -1;
      for (int j = t - 1; j >= 0 && found < 0;) {
        const int k = j / kBlock, start = k * kBlock;
        if (j == start + kBlock - 1 && !beyond(blockExtreme(k), v)) {
          j = start - 1;
          continue;
        }
        for (; j >= start; --j)
          if (IsValid(x[j]) && beyond(x[j], v) && ++count == len) {
            found = j;
            break;
          }
      }
      if (found >= 0) out[t] = static_cast<float>(t - found);
      else if (count > 0) out[t] = static_cast<float>(t);  // some, but fewer than N, before bar 0
    }
  });
}

// Binary gcd of two integers below 2^63 (the common case, done without division).
uint64_t BinaryGcd(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int shift = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    // min and max rather than a swap: the comparison goes either way at random, and a
    // conditional move costs less than the branches it would mispredict.
    const uint64_t lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi - lo;
  } while (b != 0);
  return a << shift;
}

double Gcd2(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  constexpr double kBelow63 = 9223372036854775808.0;
  if (a >= 0 && b >= 0 && a < kBelow63 && b < kBelow63)
    return static_cast<double>(BinaryGcd(static_cast<uint64_t>(a), static_cast<uint64_t>(b)));
  while (b > 0.5) {  // integral values: fmod is exact
    double r = std::fmod(a, b);
    a = b;
    b = r;
  }
  return a;
}

double Lcm2(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return a / Gcd2(a, b) * b;
}

// Gcd / Lcm over the window through a table of only the bars the range reaches; `base` maps a
// bar's value to its operand (NaN when a value makes the computation fail, `identity` for a
// missing value).
template <class Op>
float* WindowCombine(void* ctx, int first, int last, const float* x, const float* n, bool absolute, Op op) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    int lowest;
    int64_t longest;
    // One N: blocks instead of a range table (SlideCombine).
    const bool steady = SteadyCount(n, a, b, &longest) && longest >= 1 && longest <= static_cast<int64_t>(b) + 1;
    if (steady) {
      lowest = static_cast<int>(std::max<int64_t>(a, longest - 1) - longest + 1);
    } else if (!WindowSpan(n, a, b, &lowest, &longest)) {
      FillNoValue(out, a, b);
      return;
    }
    const double identity = absolute ? 1.0 : 0.0;
    const size_t span = static_cast<size_t>(b - lowest) + 1;
    std::vector<double> base(span);
    std::vector<int> validBefore(span + 1, 0);  // valid values in lowest..lowest+i-1
    for (size_t i = 0; i < span; ++i) {
      const float v = x[lowest + static_cast<int>(i)];
      validBefore[i + 1] = validBefore[i] + (IsValid(v) ? 1 : 0);
      if (!IsValid(v)) {
        base[i] = identity;
        continue;
      }
      double f = std::floor(absolute ? std::fabs(static_cast<double>(v)) : static_cast<double>(v));
      base[i] = f <= 1e-7 ? kNaN : f;
    }
    // No value: no window, or a window with no valid value.
    auto empty = [&](int t, int lo) {
      return validBefore[static_cast<size_t>(t - lowest) + 1] == validBefore[static_cast<size_t>(lo - lowest)];
    };
    if (steady) {
      const int w = static_cast<int>(longest), from = lowest + w - 1;
      for (int t = a; t < from; ++t) out[t] = kNoValue;
      SlideCombine(base, from, b, w, op,
                   [&](int t, double v) { out[t] = empty(t, t - w + 1) ? kNoValue : ToResult(v); });
      return;
    }
    SparseTable<double, Op> table(lowest, std::move(base), longest, op);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo;
      if (!ReadCount(n[t], &len) || !LastBars(t, len, &lo) || empty(t, lo)) {
        out[t] = kNoValue;
        continue;
      }
      out[t] = ToResult(table.Query(lo, t));
    }
  });
}

}  // namespace

float* NewHBars(void* ctx, int first, int last, const float* x, const float* n) {
  return NewBars(ctx, first, last, x, n, true);
}
float* NewLBars(void* ctx, int first, int last, const float* x, const float* n) {
  return NewBars(ctx, first, last, x, n, false);
}

// 1 + the run of lower bars just before t; a bar without a value ends the run.
float* TopRange(void* ctx, int first, int last, const float* x) {
  return RunFormula(ctx, first, last, {x}, [&](float* out, int a, int b) {
    std::vector<int> stack;  // bars not yet passed by a higher-or-equal value; values descend
    for (int t = 0; t <= b; ++t) {
      const bool valid = IsValid(x[t]);
      while (valid && !stack.empty() && IsValid(x[stack.back()]) && x[stack.back()] < x[t]) stack.pop_back();
      if (t >= a) out[t] = valid ? static_cast<float>(t - (stack.empty() ? -1 : stack.back())) : kNoValue;
      stack.push_back(t);
    }
  });
}

float* BarsSince(void* ctx, int first, int last, const float* c) {
  return RunFormula(ctx, first, last, {c}, [&](float* out, int a, int b) {
    int since = -1;
    for (int j = 0; j <= b && since < 0; ++j)
      if (IsValid(c[j]) && c[j] != 0) since = j;
    for (int t = a; t <= b; ++t) out[t] = since >= 0 && t >= since ? static_cast<float>(t - since) : 0.0f;
  });
}

// Going back from t - 1, how many valid values must be added to X at t for the total to reach A.
// With prefix sums P (over valid values before bar j), that is the newest j < t with
// P[j] <= P[t] + X[t] - A[t]; only bars whose P is below every later P can be that j, and they
// are kept in a stack in which P rises, so each bar is a binary search.
float* SumBars(void* ctx, int first, int last, const float* x, const float* target) {
  return RunFormula(ctx, first, last, {x, target}, [&](float* out, int a, int b) {
    std::vector<long double> prefix(static_cast<size_t>(b) + 2, 0);
    std::vector<int> count(static_cast<size_t>(b) + 2, 0);
    for (int j = 0; j <= b; ++j) {
      const bool v = IsValid(x[j]);
      prefix[static_cast<size_t>(j) + 1] = prefix[static_cast<size_t>(j)] + (v ? x[j] : 0.0f);
      count[static_cast<size_t>(j) + 1] = count[static_cast<size_t>(j)] + (v ? 1 : 0);
    }
    std::vector<int> lows;
    for (int t = 1; t <= b; ++t) {
      const int j = t - 1;
      while (!lows.empty() && prefix[static_cast<size_t>(lows.back())] >= prefix[static_cast<size_t>(j)]) lows.pop_back();
      lows.push_back(j);
      if (t < a) continue;
      if (!IsValid(x[t]) || !IsValid(target[t])) {
        out[t] = kNoValue;
        continue;
      }
      if (t == 1 || x[t] >= target[t]) {
        out[t] = 0;
        continue;
      }
      const long double limit = prefix[static_cast<size_t>(t)] + x[t] - target[t];
      auto it = std::upper_bound(lows.begin(), lows.end(), limit,
                                 [&](long double v, int i) { return v < prefix[static_cast<size_t>(i)]; });
      if (it == lows.begin()) {
        out[t] = kNoValue;  // the whole history does not reach it
        continue;
      }
      const int at = *(it - 1);
      out[t] = static_cast<float>(count[static_cast<size_t>(t)] - count[static_cast<size_t>(at)]);
    }
  });
}

float* Tma(void* ctx, int first, int last, const float* x, float a, float b) {
  return RunFormula(ctx, first, last, {x}, [&](float* out, int lo, int hi) {
    if (!ValidScalar(a) || !ValidScalar(b)) {
      FillNoValue(out, lo, hi);
      return;
    }
    bool started = false;
    double y = 0;
    for (int t = lo; t <= hi; ++t) {
      if (!IsValid(x[t])) continue;  // skipped bars keep their contents
      if (!started) y = static_cast<double>(b) * x[t], started = true;
      y = static_cast<double>(a) * y + static_cast<double>(b) * x[t];
      out[t] = ToResult(y);
    }
  });
}

float* Gcd(void* ctx, int first, int last, const float* x, const float* n) {
  return WindowCombine(ctx, first, last, x, n, false, [](double p, double q) { return Gcd2(p, q); });
}

float* Lcm(void* ctx, int first, int last, const float* x, const float* n) {
  return WindowCombine(ctx, first, last, x, n, true, [](double p, double q) { return Lcm2(p, q); });
}
