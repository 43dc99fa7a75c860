// Range queries in constant time for an idempotent operation (max, min, gcd, lcm): level j holds
// the combination of 2^j bars from each start. The table covers only the bars a call can reach
// (its first bar less the largest window, up to its last bar) and only the levels that window
// needs, so a call's work and memory follow its range and window, never the series' history.
#pragma once
#include <cstdint>
#include <vector>

#include "WindowCursor.h"
#include "formula/Series.h"

namespace formula {

template <class T, class Op>
class SparseTable {
 public:
  // Bars base..base+values.size()-1, queries no longer than maxLen bars.
  SparseTable(int base, std::vector<T> values, int64_t maxLen, Op op) : base_(base), op_(op) {
    const size_t n = values.size();
    levels_.push_back(std::move(values));
    for (size_t w = 2; w <= n && static_cast<int64_t>(w) <= maxLen; w *= 2) {
      const std::vector<T>& prev = levels_.back();
      std::vector<T> cur(n - w + 1);
      for (size_t i = 0; i + w <= n; ++i) cur[i] = op_(prev[i], prev[i + w / 2]);
      levels_.push_back(std::move(cur));
    }
  }
  // The combination over bars lo..hi (lo <= hi, both covered, at most maxLen bars).
  T Query(int lo, int hi) const {
    unsigned len = static_cast<unsigned>(hi - lo + 1);
    int j = 31 - __builtin_clz(len);
    const std::vector<T>& lv = levels_[static_cast<size_t>(j)];
    return op_(lv[static_cast<size_t>(lo - base_)], lv[static_cast<size_t>(hi - (1 << j) + 1 - base_)]);
  }
  size_t LevelCount() const { return levels_.size(); }

 private:
  int base_;
  Op op_;
  std::vector<std::vector<T>> levels_;
};

// For one window length w: emit(t, combination over bars t - w + 1..t) for t = from..b, the
// values those windows reach given for bars from - w + 1..b. The bars are cut into blocks of w
// from the first bar: a window is the suffix of the block its first bar is in combined with the
// prefix of the next block up to its last bar, so a bar costs three operations whatever w is
// (a range table needs log2 w to build). The operation must be associative and commutative.
template <class T, class Op, class Emit>
void SlideCombine(const std::vector<T>& values, int from, int b, int w, Op op, Emit&& emit) {
  const size_t n = values.size(), width = static_cast<size_t>(w);  // n = b - (from - w + 1) + 1
  std::vector<T> prefix(values), suffix(values);
  for (size_t i = 1; i < n; ++i)
    if (i % width != 0) prefix[i] = op(prefix[i - 1], values[i]);
  for (size_t i = n - 1; i-- > 0;)
    if ((i + 1) % width != 0) suffix[i] = op(values[i], suffix[i + 1]);
  for (int t = from; t <= b; ++t) {
    const size_t hi = static_cast<size_t>(t - from) + width - 1, lo = hi + 1 - width;
    emit(t, lo % width == 0 ? prefix[hi] : op(suffix[lo], prefix[hi]));
  }
}

// The windows of first..last: for every bar whose N (read from nSeries) gives a window, the
// earliest bar reached and the longest window. False when no bar has a window.
inline bool WindowSpan(const float* nSeries, int first, int last, int* lowest, int64_t* longest) {
  bool any = false;
  *lowest = last;
  *longest = 1;
  for (int t = first; t <= last; ++t) {
    int64_t n;
    int lo;
    if (!ReadCount(nSeries[t], &n) || !LastBars(t, n, &lo)) continue;
    any = true;
    if (lo < *lowest) *lowest = lo;
    if (n > *longest) *longest = n;
  }
  return any;
}

}  // namespace formula
