// Range queries in constant time for an idempotent operation (max, min, gcd, lcm): level j holds
// the combination of 2^j bars from each start. Built once per call over bars 0..n-1.
#pragma once
#include <vector>

namespace formula {

template <class T, class Op>
class SparseTable {
 public:
  SparseTable(std::vector<T> base, Op op) : op_(op) {
    const size_t n = base.size();
    levels_.push_back(std::move(base));
    for (size_t w = 2; w <= n; w *= 2) {
      const std::vector<T>& prev = levels_.back();
      std::vector<T> cur(n - w + 1);
      for (size_t i = 0; i + w <= n; ++i) cur[i] = op_(prev[i], prev[i + w / 2]);
      levels_.push_back(std::move(cur));
    }
  }
  // The combination over bars lo..hi (lo <= hi, both inside).
  T Query(int lo, int hi) const {
    unsigned len = static_cast<unsigned>(hi - lo + 1);
    int j = 31 - __builtin_clz(len);
    const std::vector<T>& lv = levels_[static_cast<size_t>(j)];
    return op_(lv[static_cast<size_t>(lo)], lv[static_cast<size_t>(hi - (1 << j) + 1)]);
  }
  const std::vector<T>& Level(size_t j) const { return levels_[j]; }
  size_t LevelCount() const { return levels_.size(); }

 private:
  Op op_;
  std::vector<std::vector<T>> levels_;
};

}  // namespace formula
