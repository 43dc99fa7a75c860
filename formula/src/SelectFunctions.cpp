// Window statistics computed only at bars where a condition C holds (non-zero and valid).
#include <cmath>
#include <limits>
#include <vector>

#include "SparseTable.h"
#include "WindowLoop.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

bool Holds(const float* c, int t) { return IsValid(c[t]) && c[t] != 0; }

template <class Result>
float* WhereHolds(void* ctx, int first, int last, const float* n, const float* x, const float* c, Result&& result) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    MomentTerms<3> term{x};
    SlidingSums<3, MomentTerms<3>> sums(term);
    ForEachWindow(out, a, b, n, sums, [&](int t, int64_t, int lo) -> double {
      if (!Holds(c, t)) return kNaN;
      Central s = CentralOf(term, sums);
      s.m2 = SettleM2(s.m2, s.s2, x, lo, t);
      return result(t, s);
    });
  });
}

// DMax / DMin over the valid values of the window.
template <class Op>
float* Extreme(void* ctx, int first, int last, const float* n, const float* x, const float* c, float identity, Op op) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    std::vector<float> base(static_cast<size_t>(b) + 1);
    for (int j = 0; j <= b; ++j) base[static_cast<size_t>(j)] = IsValid(x[j]) ? x[j] : identity;
    SparseTable<float, Op> table(std::move(base), op);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo;
      float v = kNoValue;
      if (Holds(c, t) && ReadCount(n[t], &len) && LastBars(t, len, &lo)) v = table.Query(lo, t);
      out[t] = v == identity ? kNoValue : v;
    }
  });
}

// DAverage / DVar: going back from t, the newest N bars where C holds (and X has a value), or
// as many as there are. The selected bars are numbered in order, so the selection at t is a
// window of that numbering and slides like any other window.
template <class Result>
float* Selected(void* ctx, int first, int last, const float* n, const float* x, const float* c, Result&& result) {
  return RunFormula(ctx, first, last, {n, x, c}, [&](float* out, int a, int b) {
    std::vector<float> picked;
    std::vector<int> pickedUpTo(static_cast<size_t>(b) + 1);
    for (int j = 0; j <= b; ++j) {
      if (Holds(c, j) && IsValid(x[j])) picked.push_back(x[j]);
      pickedUpTo[static_cast<size_t>(j)] = static_cast<int>(picked.size());
    }
    MomentTerms<3> term{picked.data()};
    SlidingSums<3, MomentTerms<3>> sums(term);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      const int m = pickedUpTo[static_cast<size_t>(t)];
      if (!Holds(c, t) || !ReadCount(n[t], &len) || len <= 0 || m == 0) {
        out[t] = kNoValue;
        continue;
      }
      const int lo = static_cast<int>(std::max<int64_t>(0, m - len));
      sums.Move(lo, m - 1);
      Central s = CentralOf(term, sums);
      s.m2 = SettleM2(s.m2, s.s2, picked.data(), lo, m - 1);
      out[t] = ToResult(static_cast<double>(result(len, s)));
    }
  });
}

}  // namespace

float* DSum(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return WhereHolds(ctx, first, last, n, x, c, [](int, const Central& s) -> double {
    return s.n > 0 ? s.mean * s.n : kNaN;
  });
}

float* DMax(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Extreme(ctx, first, last, n, x, c, -std::numeric_limits<float>::infinity(),
                 [](float p, float q) { return p > q ? p : q; });
}

float* DMin(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Extreme(ctx, first, last, n, x, c, std::numeric_limits<float>::infinity(),
                 [](float p, float q) { return p < q ? p : q; });
}

// Sum of the selected values divided by N (also when fewer than N were found).
float* DAverage(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Selected(ctx, first, last, n, x, c, [](int64_t len, const Central& s) -> double {
    return s.mean * s.n / static_cast<long double>(len);
  });
}

// (Sx2 - Sx^2/N) / (N - 1) over the selected values (Sx2 - Sx^2 for N = 1), formed from the
// central sum so that large values do not cancel: Sx2 - Sx^2/N = M2 + Sx^2 (N - k) / (k N).
float* DVar(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return Selected(ctx, first, last, n, x, c, [](int64_t len, const Central& s) -> double {
    const double k = s.n, sum = s.mean * s.n, bigN = static_cast<double>(len);
    if (len == 1) return s.m2 + sum * sum * (1 - k);  // k is 1 here, so 0 up to rounding
    return (s.m2 + sum * sum * (bigN - k) / (k * bigN)) / (bigN - 1);
  });
}

float* DstDev(void* ctx, int first, int last, const float* n, const float* x, const float* c) {
  return WhereHolds(ctx, first, last, n, x, c, [&](int t, const Central& s) -> double {
    if (!IsValid(x[t]) || s.n < 2) return kNaN;
    return std::sqrt(s.m2 / (s.n - 1));
  });
}
