// Functions that look back over earlier bars: new highs and lows, runs, counts since an event,
// bars needed to reach a sum, a recursive average, and the gcd and lcm of a window.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "PerBar.h"
#include "SparseTable.h"
#include "WindowCursor.h"
#include "formula/Functions.h"

using namespace formula;

namespace {

// Counts of marked positions with "find the k-th marked position" (a Fenwick tree).
class PositionCounter {
 public:
  explicit PositionCounter(int n) : tree_(static_cast<size_t>(n) + 1, 0) {
    step_ = 1;
    while (step_ * 2 <= n) step_ *= 2;
  }
  void Mark(int pos) {
    for (int i = pos + 1; i < static_cast<int>(tree_.size()); i += i & -i) ++tree_[static_cast<size_t>(i)];
  }
  // Marked positions in 0..pos.
  int CountUpTo(int pos) const {
    int c = 0;
    for (int i = pos + 1; i > 0; i -= i & -i) c += tree_[static_cast<size_t>(i)];
    return c;
  }
  // The k-th marked position from the left (k >= 1 and at most the number marked).
  int Kth(int k) const {
    int pos = 0;
    for (int s = step_; s > 0; s /= 2) {
      if (pos + s < static_cast<int>(tree_.size()) && tree_[static_cast<size_t>(pos + s)] < k) {
        pos += s;
        k -= tree_[static_cast<size_t>(pos)];
      }
    }
    return pos;  // 0-based position
  }

 private:
  std::vector<int> tree_;
  int step_;
};

// NewHBars / NewLBars: bars back from t to the N-th earlier bar that is higher (lower) than t.
// Answered offline: bars are taken in order of value, so when bar t is asked, exactly the bars
// beyond its value are marked, and the N-th newest marked bar before t is a k-th query.
float* NewBars(void* ctx, int first, int last, const float* x, const float* n, bool higher) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    auto beyond = [higher](float u, float v) { return higher ? u > v : u < v; };
    std::vector<int> bars, asks;
    for (int j = 0; j <= b; ++j)
      if (IsValid(x[j])) bars.push_back(j);
    for (int t = a; t <= b; ++t) {
      out[t] = kNoValue;
      int64_t len;
      if (t >= 2 && IsValid(x[t]) && ReadCount(n[t], &len) && len >= 1) asks.push_back(t);
    }
    auto order = [&](int i, int j) { return beyond(x[i], x[j]) || (x[i] == x[j] && i < j); };
    std::sort(bars.begin(), bars.end(), order);
    std::sort(asks.begin(), asks.end(), order);
    PositionCounter marked(b + 1);
    size_t next = 0;
    for (int t : asks) {
      while (next < bars.size() && beyond(x[bars[next]], x[t])) marked.Mark(bars[next++]);
      int64_t len;
      ReadCount(n[t], &len);
      const int count = marked.CountUpTo(t - 1);
      if (count == 0) continue;
      if (count < len) {
        out[t] = static_cast<float>(t);  // some, but fewer than N, before bar 0 is reached
        continue;
      }
      out[t] = static_cast<float>(t - marked.Kth(count - static_cast<int>(len) + 1));
    }
  });
}

double Gcd2(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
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

// Gcd / Lcm over the window through a sparse table; `base` maps a bar's value to its operand
// (NaN when a value makes the computation fail, `identity` for a missing value).
template <class Op>
float* WindowCombine(void* ctx, int first, int last, const float* x, const float* n, bool absolute, Op op) {
  return RunFormula(ctx, first, last, {x, n}, [&](float* out, int a, int b) {
    const double identity = absolute ? 1.0 : 0.0;
    std::vector<double> base(static_cast<size_t>(b) + 1);
    std::vector<int> validBefore(static_cast<size_t>(b) + 2, 0);
    for (int j = 0; j <= b; ++j) {
      validBefore[static_cast<size_t>(j) + 1] = validBefore[static_cast<size_t>(j)] + (IsValid(x[j]) ? 1 : 0);
      if (!IsValid(x[j])) {
        base[static_cast<size_t>(j)] = identity;
        continue;
      }
      double v = std::floor(absolute ? std::fabs(static_cast<double>(x[j])) : static_cast<double>(x[j]));
      base[static_cast<size_t>(j)] = v <= 1e-7 ? kNaN : v;
    }
    SparseTable<double, Op> table(std::move(base), op);
    for (int t = a; t <= b; ++t) {
      int64_t len;
      int lo;
      if (!ReadCount(n[t], &len) || !LastBars(t, len, &lo) ||
          validBefore[static_cast<size_t>(t) + 1] == validBefore[static_cast<size_t>(lo)]) {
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
