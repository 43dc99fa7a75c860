// Moves a window lo..hi of bars to a new lo..hi by reporting which bars enter and leave, so
// that a window structure is updated in time proportional to the change instead of rebuilt.
#pragma once

namespace formula {

class WindowCursor {
 public:
  // add(i) / remove(i) for each bar that enters / leaves. When the new window does not overlap
  // the old one (or there was none), reset() is called and every bar of the new one is added.
  // Returns the number of bars added and removed.
  template <class Add, class Remove, class Reset>
  long Move(int lo, int hi, Add&& add, Remove&& remove, Reset&& reset) {
    long edits = 0;
    if (!has_ || lo > hi_ || hi < lo_) {
      reset();
      for (int i = lo; i <= hi; ++i) add(i);
      edits = hi - lo + 1;
    } else {
      for (int i = lo_; i < lo; ++i, ++edits) remove(i);
      for (int i = hi + 1; i <= hi_; ++i, ++edits) remove(i);
      for (int i = lo; i < lo_; ++i, ++edits) add(i);
      for (int i = hi_ + 1; i <= hi; ++i, ++edits) add(i);
    }
    lo_ = lo;
    hi_ = hi;
    has_ = true;
    return edits;
  }
  void Invalidate() { has_ = false; }
  // Records a move the caller made itself.
  void Set(int lo, int hi) {
    lo_ = lo;
    hi_ = hi;
    has_ = true;
  }
  bool Has() const { return has_; }
  int Lo() const { return lo_; }
  int Hi() const { return hi_; }

 private:
  bool has_ = false;
  int lo_ = 0, hi_ = -1;
};

// The window of the last n bars at bar t, when it exists: n >= 1 and t - n + 1 >= 0.
inline bool LastBars(int t, int64_t n, int* lo) {
  if (n <= 0 || n > static_cast<int64_t>(t) + 1) return false;
  *lo = static_cast<int>(t - n + 1);
  return true;
}

}  // namespace formula
