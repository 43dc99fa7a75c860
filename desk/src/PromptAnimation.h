// The life of a balloon in time: coming in, staying, going out. Driven by a clock's ticks so
// tests can step it without waiting; the window only follows position and opacity.
#pragma once
#include <cstdint>

#include "PromptGeometry.h"

namespace kx::desk {

enum class PromptPhase { kShowing, kStaying, kHiding, kDone, kStopped };

inline constexpr int kAnimTickMs = 3;       // show and hide timer period
inline constexpr int kFadeStep = 12;        // opacity per tick
inline constexpr int kSlideStep = 10;       // pixels per tick
inline constexpr int kOpaque = 252;         // where the fade-in ends (0, 12, .. 252)

class PromptAnimation {
 public:
  // animation: 0 fade, 1 left, 2 right, 3 top, 4 bottom. displayTimeMs 0: stay until closed.
  PromptAnimation(int animation, int displayTimeMs, Rc finalPlace, Rc screen);

  // Puts the balloon at its starting place and starts the show timer.
  void Start(uint64_t nowMs);
  // Runs every timer tick that has fallen due by nowMs. Returns true when anything changed.
  bool Advance(uint64_t nowMs);
  // Message 2033: every timer stops; place and opacity stay.
  void StopTimers();

  PromptPhase phase() const { return phase_; }
  Pt position() const { return pos_; }
  int opacity() const { return opacity_; }  // 0..255
  // When the next timer falls due, or UINT64_MAX when no timer runs.
  uint64_t nextDue() const;

 private:
  bool ShowTick();
  bool HideTick();
  bool OffScreen() const;

  int animation_;
  int displayTimeMs_;
  Rc final_;
  Rc screen_;
  PromptPhase phase_ = PromptPhase::kStopped;
  Pt pos_;
  int opacity_ = 255;
  uint64_t due_ = 0;  // next tick of the show/hide timer, or the display timer's end
};

}  // namespace kx::desk
