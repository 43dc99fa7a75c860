/*
 * Tests PromptAnimation with explicit timestamps instead of real timers. Every test moves its own
 * now value forward by kAnimTickMs and calls Advance. The animation moves through showing, staying
 * and hiding to done. StopTimers can freeze it in kStopped. Opacity, position and nextDue are read
 * between steps. kScreen and kPlace give one fixed 200×100 place on a 1000×800 screen, so start
 * and end positions can be checked exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PromptAnimation.h"

using namespace kx::desk;

namespace {
const Rc kScreen{0, 0, 1000, 800};
const Rc kPlace{600, 500, 200, 100};

// Steps the animation one timer period at a time until phase p, returning how many periods.
int StepsUntil(PromptAnimation& a, uint64_t& now, PromptPhase p, int limit = 100000) {
  int n = 0;
  while (a.phase() != p && n < limit) {
    now += kAnimTickMs;
    a.Advance(now);
    ++n;
  }
  return n;
}
}  // namespace

// Fading in raises opacity by 12 per tick: 12 on the first tick, 252 after 21 ticks. The 22nd tick
// reaches kOpaque. Staying lasts exactly the display time, so it is still staying at 999 ms and
// hiding at 1000 ms. Fading out ends at 12 with no further timer due.
TEST(DeskPromptAnimation, ShouldFadeInStayAndFadeOut) {
  PromptAnimation a(0, 1000, kPlace, kScreen);
  uint64_t now = 5000;
  a.Start(now);
  EXPECT_EQ(a.opacity(), 0);
  EXPECT_EQ(a.position(), (Pt{600, 500}));
  std::vector<int> seen;
  while (a.phase() == PromptPhase::kShowing) {
    now += kAnimTickMs;
    a.Advance(now);
    seen.push_back(a.opacity());
  }
  EXPECT_EQ(seen.front(), 12);
  EXPECT_EQ(a.opacity(), kOpaque);
  EXPECT_EQ(seen.size(), 22u) << "21 rises and the tick that sees it is done";
  EXPECT_EQ(a.phase(), PromptPhase::kStaying);
  uint64_t shownAt = now;
  a.Advance(shownAt + 999);
  EXPECT_EQ(a.phase(), PromptPhase::kStaying);
  a.Advance(shownAt + 1000);
  EXPECT_EQ(a.phase(), PromptPhase::kHiding);
  now = shownAt + 1000;
  int steps = StepsUntil(a, now, PromptPhase::kDone);
  EXPECT_EQ(steps, 21) << "252 down by 12 to 12, then done";
  EXPECT_EQ(a.opacity(), 12);
  EXPECT_EQ(a.nextDue(), UINT64_MAX);
}

// Each slide starts just past one edge. Animation 1 starts at x = -200 (minus the width), 2 at the
// screen's right edge, 3 at y = -100 (minus the height) and 4 at the bottom edge. Opacity stays at
// 255 throughout.
TEST(DeskPromptAnimation, ShouldSlideInFromEachEdgeAndBackOut) {
  struct Case {
    int animation;
    Pt start;
  } cases[] = {
      {1, {-200, 500}},
      {2, {1000, 500}},
      {3, {600, -100}},
      {4, {600, 800}},
  };
  for (auto& c : cases) {
    PromptAnimation a(c.animation, 50, kPlace, kScreen);
    uint64_t now = 0;
    a.Start(now);
    EXPECT_EQ(a.position(), c.start) << c.animation;
    EXPECT_EQ(a.opacity(), 255);
    StepsUntil(a, now, PromptPhase::kStaying);
    EXPECT_EQ(a.position(), (Pt{600, 500})) << c.animation;
    StepsUntil(a, now, PromptPhase::kDone);
    Pt p = a.position();
    bool off = p.x + kPlace.w <= 0 || p.x >= 1000 || p.y + kPlace.h <= 0 || p.y >= 800;
    EXPECT_TRUE(off) << c.animation << " ends at " << p.x << "," << p.y;
    // It goes back out over the edge it came in from.
    if (c.animation == 1) {
      EXPECT_LT(p.x, 0);
    }
    if (c.animation == 2) {
      EXPECT_GE(p.x, 1000);
    }
    if (c.animation == 3) {
      EXPECT_LT(p.y, 0);
    }
    if (c.animation == 4) {
      EXPECT_GE(p.y, 800);
    }
  }
}

// A display time of 0 means staying forever. No timer is due, and even an Advance one day later
// changes nothing and returns false.
TEST(DeskPromptAnimation, ShouldStayWithoutTimersWhenDisplayTimeIsZero) {
  PromptAnimation a(0, 0, kPlace, kScreen);
  uint64_t now = 0;
  a.Start(now);
  StepsUntil(a, now, PromptPhase::kStaying);
  EXPECT_EQ(a.nextDue(), UINT64_MAX);
  EXPECT_FALSE(a.Advance(now + 86400000ull));
  EXPECT_EQ(a.phase(), PromptPhase::kStaying);
}

// After StopTimers, Advance returns false and the position stays where it was mid-slide.
TEST(DeskPromptAnimation, ShouldFreezeWhereItIsWhenItsTimersStop) {
  PromptAnimation a(3, 1000, kPlace, kScreen);
  uint64_t now = 0;
  a.Start(now);
  for (int i = 0; i < 5; ++i) a.Advance(now += kAnimTickMs);
  Pt at = a.position();
  a.StopTimers();
  EXPECT_FALSE(a.Advance(now + 100000));
  EXPECT_EQ(a.position(), at);
  EXPECT_EQ(a.phase(), PromptPhase::kStopped);
}

// One late Advance must run through every phase that was due, not just a single tick.
TEST(DeskPromptAnimation, ShouldCatchUpOnLateTimersInOneCall) {
  PromptAnimation a(0, 10, kPlace, kScreen);
  a.Start(0);
  EXPECT_TRUE(a.Advance(1000000));  // an event loop that stalled for a long time
  EXPECT_EQ(a.phase(), PromptPhase::kDone);
}
