// Window statistics computed only at bars where a condition C holds (non-zero and valid).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "SparseTable.h"
#include "SteadyWindow.h"
#include "WindowLoop.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

bool Holds(const float* c, int t) { return IsValid(c[t]) && c[t] != 0; }

// K = 2: counts and sums only; 3: and the squares.
template <int K, class Result>
float* WhereHolds(void* ctx, int first, int last, const float* n, const float* x, const float* c, Result&& result) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    if (SteadySlide<(K > 2)>(out, a, b, x, n, [&](int t, int64_t len, const Central& s) -> double {
          return Holds(c, t) ? result(t, static_cast<int>(t - len + 1), s) : kNaN;
        }))
      return;
    MomentTerms<K> term{x};
    SlidingSums<K, MomentTerms<K>> sums(term);
    ForEachWindow(out, a, b, n, sums, [&](int t, int64_t, int lo) -> double {
      if (!Holds(c, t)) return kNaN;
      Central s = CentralOf(term, sums);
      if constexpr (K > 2) s.m2 = SettleM2(s.m2, s.s2, x, lo, t);
      return result(t, lo, s);
    });
  });
}

// DMax / DMin over the window through a table of only the bars the range reaches. A missing
// value counts as below every value: the maximum passes over it, the minimum becomes it (a window
// with a gap has no minimum), and a window of nothing but gaps has no maximum either.
template <class Op>
float* Extreme(void* ctx, int first, int last, const float* n, const float* x, const float* c, Op op) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    constexpr float kGap = -std::numeric_limits<float>::infinity();
    int64_t steadyN;
    if (SteadyCount(n, a, b, &steadyN) && steadyN >= 1 && steadyN <= static_cast<int64_t>(b) + 1) {
      // One N: blocks instead of a range table.
      const int w = static_cast<int>(steadyN), from = std::max(a, w - 1);
      for (int t = a; t < from; ++t) out[t] = kNoValue;
      std::vector<float> base(static_cast<size_t>(b - from + w));
      for (int j = from - w + 1; j <= b; ++j) base[static_cast<size_t>(j - from + w - 1)] = IsValid(x[j]) ? x[j] : kGap;
      SlideCombine(base, from, b, w, op, [&](int t, float v) { out[t] = Holds(c, t) && v != kGap ? v : kNoValue; });
      return;
    }
    int lowest;
    int64_t longest;
    if (!WindowSpan(n, a, b, &lowest, &longest)) {
      FillNoValue(out, a, b);
      return;
    }
    std::vector<float> base(static_cast<size_t>(b - lowest) + 1);
    for (int j = lowest; j <= b; ++j) base[static_cast<size_t>(j - lowest)] = IsValid(x[j]) ? x[j] : kGap;
    SparseTable<float, Op> table(lowest, std::move(base), longest, op);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo;
      float v = kNoValue;
      if (Holds(c, t) && ReadCount(n[t], &len) && LastBars(t, len, &lo)) v = table.Query(lo, t);
      out[t] = v == kGap ? kNoValue : v;
    }
  });
}

// DAverage / DVar: going back from t, the newest N bars where C holds, or as many as there are
// before bar 0. X at those bars takes part as it is: one missing value among them leaves the bar
// without a value. The selected bars are numbered in order, so the selection at t is a window of
// that numbering and slides like any other window. Only the selections the range can reach are
// numbered: from the bar where the longest N is found going back from the first bar.
template <int K, class Result>
void SelectedBars(float* out, int a, int b, const float* n, const float* x, const float* c, Result&& result) {
  int64_t longest = 0;
  for (int t = a; t <= b; ++t) {
    int64_t len;
    if (ReadCount(n[t], &len) && len > longest) longest = len;
  }
  int start = a;
  for (int64_t found = 0; start > 0 && found < longest;)
    if (Holds(c, --start)) ++found;
  std::vector<float> picked;
  for (int j = start; j < a; ++j)
    if (Holds(c, j)) picked.push_back(x[j]);
  MomentTerms<K> term{nullptr};
  SlidingSums<K, MomentTerms<K>> sums(term);
  for (int t = a; t <= b; ++t) {
    if (Holds(c, t)) picked.push_back(x[t]);
    int64_t len;
    const int m = static_cast<int>(picked.size());
    if (!Holds(c, t) || !ReadCount(n[t], &len) || len <= 0) {
      out[t] = kNoValue;
      continue;
    }
    const int lo = static_cast<int>(std::max<int64_t>(0, m - len));
    term.x = picked.data();  // the vector may have moved
    sums.Move(lo, m - 1);
    Central s = CentralOf(term, sums);
    if (s.n < m - lo) {
      out[t] = kNoValue;
      continue;
    }
    if constexpr (K > 2) s.m2 = SettleM2(s.m2, s.s2, picked.data(), lo, m - 1);
    out[t] = ToResult(static_cast<double>(result(len, s)));
  }
}

// Where C holds at every bar the selections reach, the selection at t >= N - 1 is simply the last
// N bars: a steady window (a missing X among them leaves the bar without a value). Bars before that select fewer than N.
template <int K, class Result>
float* Selected(void* ctx, int first, int last, const float* n, const float* x, const float* c, Result&& result) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    int64_t len;
    if (SteadyCount(n, a, b, &len) && len >= 1 && len <= static_cast<int64_t>(b) + 1) {
      const int from = static_cast<int>(std::max<int64_t>(a, len - 1));
      if (AllHold(c, static_cast<int>(std::max<int64_t>(0, a - len + 1)), b) && SteadySlide<(K > 2)>(out, from, b, x, n, [&](int, int64_t w, const Central& s) -> double {
            // X takes part as it is: a missing value among the selected bars gives no value.
            return s.n < static_cast<double>(w) ? kNaN : result(w, s);
          })) {
        if (a < from) SelectedBars<K>(out, a, from - 1, n, x, c, result);
        return;
      }
    }
    SelectedBars<K>(out, a, b, n, x, c, result);
  });
}

}  // namespace

float* DSum(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  // Missing values take part in the sum, so a window with a gap has no sum.
  return WhereHolds<2>(ctx, first, last, n, x, c, [](int t, int lo, const Central& s) -> double {
    return s.n == t - lo + 1 ? s.mean * s.n : kNaN;
  });
}

float* DMax(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Extreme(ctx, first, last, n, x, c, [](float p, float q) { return p > q ? p : q; });
}

float* DMin(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Extreme(ctx, first, last, n, x, c, [](float p, float q) { return p < q ? p : q; });
}

// Sum of the selected values divided by N (also when fewer than N were found).
float* DAverage(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Selected<2>(ctx, first, last, n, x, c, [](int64_t len, const Central& s) -> double {
    return s.mean * s.n / static_cast<double>(len);
  });
}

// (Sx2 - Sx^2/N) / (N - 1) over the selected values (Sx2 - Sx^2 for N = 1), formed from the
// central sum so that large values do not cancel: Sx2 - Sx^2/N = M2 + Sx^2 (N - k) / (k N).
float* DVar(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Selected<3>(ctx, first, last, n, x, c, [](int64_t len, const Central& s) -> double {
    const double k = s.n, sum = s.mean * s.n, bigN = static_cast<double>(len);
    if (len == 1) return s.m2 + sum * sum * (1 - k);  // k is 1 here, so 0 up to rounding
    return (s.m2 + sum * sum * (bigN - k) / (k * bigN)) / (bigN - 1);
  });
}

float* DstDev(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return WhereHolds<3>(ctx, first, last, n, x, c, [&](int t, int, const Central& s) -> double {
    if (!IsValid(x[t]) || s.n < 2) return kNaN;
    return std::sqrt(s.m2 / (s.n - 1));
  });
}
