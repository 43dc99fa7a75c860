// The valid values of a moving window kept in ascending order (ties by bar), for medians, ranks,
// k-th values and modes. A flat array: insertions and removals move at most the window's length
// of memory and never allocate once the array has grown to the largest window.
#pragma once
#include <algorithm>
#include <vector>

#include "WindowCursor.h"
#include "formula/Series.h"

namespace formula {

class SortedWindow {
 public:
  struct Item {
    float value;
    int bar;
    // Exact comparison: a tolerance here would not be a strict weak order and breaks sorting.
    bool operator<(const Item& o) const { return value < o.value || (value == o.value && bar < o.bar); }
    bool operator==(const Item& o) const { return value == o.value && bar == o.bar; }
  };

  explicit SortedWindow(const float* x) : x_(x) {}

  void Move(int lo, int hi) {
    cursor_.Move(
        lo, hi,
        [&](int i) {
          if (!IsValid(x_[i])) return;
          Item it{x_[i], i};
          items_.insert(std::upper_bound(items_.begin(), items_.end(), it), it);
        },
        [&](int i) {
          if (!IsValid(x_[i])) return;
          Item it{x_[i], i};
          auto p = std::lower_bound(items_.begin(), items_.end(), it);
          if (p != items_.end() && *p == it) items_.erase(p);
        },
        [&] { items_.clear(); });
  }

  int Size() const { return static_cast<int>(items_.size()); }
  const Item& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
  const std::vector<Item>& Items() const { return items_; }

  // Number of values v with v < key (key in double, so a tolerance added to a float is kept).
  int CountBelow(double key) const {
    return static_cast<int>(std::lower_bound(items_.begin(), items_.end(), key,
                                             [](const Item& a, double k) { return a.value < k; }) -
                            items_.begin());
  }
  // Number of values v with v > key.
  int CountAbove(double key) const {
    return static_cast<int>(items_.end() - std::upper_bound(items_.begin(), items_.end(), key,
                                                            [](double k, const Item& a) { return k < a.value; }));
  }

 private:
  const float* x_;
  WindowCursor cursor_;
  std::vector<Item> items_;
};

// Two floats are the same when searching if they differ by at most this much.
inline constexpr double kSearchTolerance = 3e-7;

}  // namespace formula
