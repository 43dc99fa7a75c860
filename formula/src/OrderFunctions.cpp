// Ordering within a window: medians, modes, ranks and k-th values. Missing values are left out
// of every ordering (a missing marker sorted among values would be chosen as a lowest value).
#include <cmath>
#include <limits>

#include "PerBar.h"
#include "SortedWindow.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// For each bar: window of the last N bars (N = 0 allowed when zeroOk), then result(t, N, window).
template <class Result>
float* Ordered(void* ctx, int first, int last, const float* x, const float* n, bool zeroOk, Result&& result) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    SortedWindow w(x);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo = t;
      if (!ReadCount(n[t], &len) || len < 0 || (len == 0 && !zeroOk) || (len > 0 && !LastBars(t, len, &lo))) {
        out[t] = kNoValue;
        continue;
      }
      if (len > 0) w.Move(lo, t);
      out[t] = ToResult(result(t, len, w));
    }
  });
}

// Rank of x[t] among the window's values: from the highest (1 = highest) or the lowest; values
// within the search tolerance of x[t] count as equal and share the best rank. A window of up to
// kCountedWindow bars is simply counted (a compare per value that vectorises, faster than
// keeping a sorted window); a longer one is searched in the sorted window.
constexpr int64_t kCountedWindow = 2048;

// The float bound equivalent to comparing with a double key: x > key (fromHigh) is x >= bound,
// x < key is x <= bound, for every float x.
float FloatBound(double key, bool fromHigh) {
  float f = static_cast<float>(key);
  if (fromHigh && static_cast<double>(f) <= key) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  if (!fromHigh && static_cast<double>(f) >= key) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float* Ranked(void* ctx, int first, int last, const float* x, const float* n, bool fromHigh) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    SortedWindow w(x);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo = t;
      out[t] = kNoValue;
      if (!IsValid(x[t]) || !ReadCount(n[t], &len) || len < 0 || (len > 0 && !LastBars(t, len, &lo))) continue;
      if (len == 0) {
        out[t] = 1;
        continue;
      }
      const double key = fromHigh ? x[t] + kSearchTolerance : x[t] - kSearchTolerance;
      int beyond = 0;
      if (len <= kCountedWindow) {
        // Branch-free counts: a missing value (below -1e12, -inf) is never above a valid key,
        // NaN compares false, and the bounds keep +inf and the missing markers out.
        const float bound = FloatBound(key, fromHigh);
        const float maxF = std::numeric_limits<float>::max();
        if (fromHigh) {
          for (int i = lo; i <= t; ++i) beyond += (x[i] >= bound) & (x[i] <= maxF);
        } else {
          for (int i = lo; i <= t; ++i) beyond += (x[i] <= bound) & (x[i] >= kMissingBelow);
        }
      } else {
        w.Move(lo, t);
        beyond = fromHigh ? w.CountAbove(key) : w.CountBelow(key);
      }
      out[t] = static_cast<float>(1 + beyond);
    }
  });
}

// k-th highest (or lowest) of X over `length` bars ending `offset` bars before t; with bars, the
// distance back from t to the newest bar holding that value.
float* Find(void* ctx, int first, int last, const float* x, const float* offset, const float* length,
            const float* k, bool high, bool bars) {
  return RunFormula(ctx, first, last, {x, offset, length, k}, [&](float* out, int a, int b) {
    SortedWindow w(x);
    for (int t = a; t <= b; ++t) {
      int64_t off, len, kk;
      out[t] = kNoValue;
      if (!ReadCount(offset[t], &off) || !ReadCount(length[t], &len) || !ReadCount(k[t], &kk)) continue;
      if (off < 0 || len < 1 || kk < 1 || kk > len || static_cast<int64_t>(t) < len + off - 1) continue;
      const int hi = static_cast<int>(t - off), lo = static_cast<int>(t - off - len + 1);
      w.Move(lo, hi);
      if (kk > w.Size()) continue;
      const int pos = high ? w.Size() - static_cast<int>(kk) : static_cast<int>(kk) - 1;
      const float v = w[pos].value;
      if (!bars) {
        out[t] = v;
        continue;
      }
      // Newest bar of the window whose value matches within the tolerance.
      int newest = -1;
      for (int i = pos; i >= 0 && w[i].value >= v - kSearchTolerance; --i) newest = std::max(newest, w[i].bar);
      for (int i = pos + 1; i < w.Size() && w[i].value <= v + kSearchTolerance; ++i) newest = std::max(newest, w[i].bar);
      out[t] = static_cast<float>(t - newest);
    }
  });
}

}  // namespace

float* Median(void* ctx, int first, int last, const float* x, const float* n) {
  return Ordered(ctx, first, last, x, n, true, [&](int t, int64_t len, const SortedWindow& w) -> double {
    if (!IsValid(x[t])) return kNaN;
    if (len <= 1) return x[t];
    int m = w.Size();
    return m % 2 ? w[m / 2].value : (static_cast<double>(w[m / 2 - 1].value) + w[m / 2].value) / 2;
  });
}

// The most frequent value; ties go to the value that reaches that count first when counting
// from bar t backwards, i.e. whose oldest occurrence in the window is the newest.
float* Mode(void* ctx, int first, int last, const float* x, const float* n) {
  return Ordered(ctx, first, last, x, n, false, [&](int, int64_t, const SortedWindow& w) -> double {
    int best = 0, bestOldest = -1;
    float value = 0;
    for (int i = 0; i < w.Size();) {
      int j = i;
      while (j < w.Size() && w[j].value == w[i].value) ++j;
      int count = j - i, oldest = w[i].bar;  // bars ascend within equal values
      if (count > best || (count == best && oldest > bestOldest)) best = count, bestOldest = oldest, value = w[i].value;
      i = j;
    }
    return best >= 2 ? value : kNaN;
  });
}

float* Large(void* ctx, int first, int last, const float* x, const float* n, int k) {
  return Ordered(ctx, first, last, x, n, false, [&](int, int64_t len, const SortedWindow& w) -> double {
    if (k < 1 || k > len || w.Size() == 0) return kNaN;
    // Walk down the distinct values; fewer than k of them gives the smallest.
    int i = w.Size() - 1, distinct = 1;
    while (distinct < k) {
      int j = i;
      while (j >= 0 && w[j].value == w[i].value) --j;
      if (j < 0) break;
      i = j;
      ++distinct;
    }
    return w[i].value;
  });
}

float* Hod(void* ctx, int first, int last, const float* x, const float* n) {
  return Ranked(ctx, first, last, x, n, true);
}

float* Rank(void* ctx, int first, int last, const float* x, const float* n, int order) {
  if (order != 1 && order != 2)
    return RunFormula(ctx, first, last, {}, [](float* out, int a, int b) { FillNoValue(out, a, b); });
  return Ranked(ctx, first, last, x, n, order == 1);
}

float* FindHigh(void* ctx, int first, int last, const float* x, const float* offset, const float* length, const float* k) {
  return Find(ctx, first, last, x, offset, length, k, true, false);
}
float* FindLow(void* ctx, int first, int last, const float* x, const float* offset, const float* length, const float* k) {
  return Find(ctx, first, last, x, offset, length, k, false, false);
}
float* FindHighBars(void* ctx, int first, int last, const float* x, const float* offset, const float* length,
                    const float* k) {
  return Find(ctx, first, last, x, offset, length, k, true, true);
}
float* FindLowBars(void* ctx, int first, int last, const float* x, const float* offset, const float* length,
                   const float* k) {
  return Find(ctx, first, last, x, offset, length, k, false, true);
}
