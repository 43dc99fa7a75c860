// Sums of per-bar terms over a moving window, in extended precision. Terms are anchored (for
// example x - c with c near the window's mean) so that differences of large sums do not cancel,
// and the sums are rebuilt from the window whenever some multiple of the window's bars have entered
// and left since the last rebuild, so rounding error cannot drift with the length of a series.
#pragma once
#include <cstdint>

#include "WindowCursor.h"

namespace formula {

// Term: Acc, the accumulator type; bool Terms(int bar, Acc* out) gives the K terms of a bar
// (false: the bar does not count); void Anchor(int lo, int hi) is called before each rebuild.
template <int K, class Term>
class SlidingSums {
 public:
  using Acc = typename Term::Acc;
  explicit SlidingSums(Term& term) : term_(term) {}

  void Move(int lo, int hi) {
    // The common step: the same window length, one bar on.
    if (cursor_.Has() && lo == cursor_.Lo() + 1 && hi == cursor_.Hi() + 1 && edits_ <= kRebuildAfter * (hi - lo + 1) + 64 &&
        lo <= hi) {
      // One update of the sums per bar: separate add and remove passes store and reload them.
      Acc in[K], out[K];
      const bool hasIn = term_.Terms(hi, in), hasOut = term_.Terms(lo - 1, out);
      for (int k = 0; k < K; ++k) s_[k] += (hasIn ? in[k] : Acc(0)) - (hasOut ? out[k] : Acc(0));
      cursor_.Set(lo, hi);
      edits_ += 2;
      return;
    }
    if (cursor_.Has() && edits_ > kRebuildAfter * (hi - lo + 1) + 64) cursor_.Invalidate();
    edits_ += cursor_.Move(
        lo, hi, [&](int i) { Apply(i, 1); }, [&](int i) { Apply(i, -1); },
        [&] {
          term_.Anchor(lo, hi);
          for (int k = 0; k < K; ++k) s_[k] = 0;
          edits_ = 0;
        });
  }
  Acc operator[](int k) const { return s_[k]; }

 private:
  // Bars moved through, in windows, before the sums are formed afresh: rounding from adding and
  // removing anchored terms stays far below float precision for this many steps, and a rebuild
  // costs a pass over the window.
  static constexpr long kRebuildAfter = 8;

  void Apply(int i, int sign) {
    Acc v[K];
    if (!term_.Terms(i, v)) return;
    for (int k = 0; k < K; ++k) s_[k] += sign > 0 ? v[k] : -v[k];
  }

  Term& term_;
  WindowCursor cursor_;
  long edits_ = 0;
  Acc s_[K] = {};
};

}  // namespace formula
