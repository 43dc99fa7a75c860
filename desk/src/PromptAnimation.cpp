/*
 * Computes a balloon's position and opacity over time as a small state machine driven by
 * timestamps rather than real timers. Start places the window off screen or fully transparent
 * according to the animation kind. Advance then replays every event due up to a given time, moving
 * from showing through staying to hiding and done, and nextDue tells the caller when to come back.
 * Kinds 1 to 4 slide in from a screen edge and back out by kSlideStep per tick; kind 0 fades by
 * kFadeStep.
 */
#include "PromptAnimation.h"

#include <cstdint>

namespace kx::desk {

namespace {
// Steps toward target without overshooting: from 5 toward 12 with step 10 gives 12.
int Toward(int v, int target, int step) {
  if (v < target) return v + step > target ? target : v + step;
  if (v > target) return v - step < target ? target : v - step;
  return v;
}
}  // namespace

// Unknown kinds fall back to the fade, and a negative display time becomes 0, meaning the balloon
// stays until stopped or closed.
PromptAnimation::PromptAnimation(int animation, int displayTimeMs, Rc finalPlace, Rc screen)
    : animation_(animation >= 0 && animation <= 4 ? animation : 0),
      displayTimeMs_(displayTimeMs < 0 ? 0 : displayTimeMs),
      final_(finalPlace),
      screen_(screen),
      pos_{finalPlace.x, finalPlace.y} {}

void PromptAnimation::Start(uint64_t now) {
  pos_ = {final_.x, final_.y};
  opacity_ = 255;
  switch (animation_) {
    case 0: opacity_ = 0; break;
    // Each slide starts just outside the edge it enters from: 1 left, 2 right, 3 top, 4 bottom.
    case 1: pos_.x = screen_.x - final_.w; break;
    case 2: pos_.x = screen_.right(); break;
    case 3: pos_.y = screen_.y - final_.h; break;
    case 4: pos_.y = screen_.bottom(); break;
  }
  phase_ = PromptPhase::kShowing;
  // The first step is due one tick after start, not at start.
  due_ = now + kAnimTickMs;
}

void PromptAnimation::StopTimers() {
  // Done stays final; any other phase freezes, after which nextDue returns UINT64_MAX and Advance
  // does nothing.
  if (phase_ != PromptPhase::kDone) phase_ = PromptPhase::kStopped;
}

uint64_t PromptAnimation::nextDue() const {
  switch (phase_) {
    case PromptPhase::kShowing:
    case PromptPhase::kHiding: return due_;
    case PromptPhase::kStaying: return displayTimeMs_ == 0 ? UINT64_MAX : due_;
    default: return UINT64_MAX;
  }
}

bool PromptAnimation::ShowTick() {
  if (animation_ == 0) {
    // The tick that finds no room for another full step reports the end without changing the
    // opacity.
    if (opacity_ <= 255 - kFadeStep) {
      opacity_ += kFadeStep;
      return false;
    }
    return true;
  }
  Pt before = pos_;
  pos_.x = Toward(pos_.x, final_.x, kSlideStep);
  pos_.y = Toward(pos_.y, final_.y, kSlideStep);
  // Showing ends on the first tick where neither coordinate moved, one tick after arriving.
  return before == pos_;
}

bool PromptAnimation::OffScreen() const {
  switch (animation_) {
    // Off screen once the whole window has passed the edge it leaves by; the fade has no position
    // test.
    case 1: return pos_.x + final_.w <= screen_.x;
    case 2: return pos_.x >= screen_.right();
    case 3: return pos_.y + final_.h <= screen_.y;
    case 4: return pos_.y >= screen_.bottom();
  }
  return true;
}

bool PromptAnimation::HideTick() {
  if (animation_ == 0) {
    if (opacity_ >= kFadeStep + 1) {
      opacity_ -= kFadeStep;
      return false;
    }
    return true;
  }
  if (OffScreen()) return true;
  switch (animation_) {
    case 1: pos_.x -= kSlideStep; break;
    case 2: pos_.x += kSlideStep; break;
    case 3: pos_.y -= kSlideStep; break;
    case 4: pos_.y += kSlideStep; break;
  }
  return false;
}

// Each due time follows from the previous due time rather than from now, so a late call catches up
// on every missed step; e.g. 9 ms late with a 3 ms tick runs three steps.
bool PromptAnimation::Advance(uint64_t now) {
  bool changed = false;
  // Each pass handles one timer event; every phase ends after a bounded number of them.
  while (true) {
    uint64_t due = nextDue();
    if (due == UINT64_MAX || due > now) break;
    changed = true;
    if (phase_ == PromptPhase::kShowing) {
      if (ShowTick()) {
        // With no display time, staying has nextDue UINT64_MAX, so hiding never starts on its own.
        if (displayTimeMs_ == 0) {
          phase_ = PromptPhase::kStaying;
        } else {
          phase_ = PromptPhase::kStaying;
          due_ = due + static_cast<uint64_t>(displayTimeMs_);
        }
      } else {
        due_ = due + kAnimTickMs;
      }
    } else if (phase_ == PromptPhase::kStaying) {
      phase_ = PromptPhase::kHiding;
      due_ = due + kAnimTickMs;
    } else if (phase_ == PromptPhase::kHiding) {
      // Done ends the loop, since nextDue then returns UINT64_MAX.
      if (HideTick()) phase_ = PromptPhase::kDone;
      else due_ = due + kAnimTickMs;
    }
  }
  return changed;
}

}  // namespace kx::desk
