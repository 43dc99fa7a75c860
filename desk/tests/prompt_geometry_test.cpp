/*
 * Tests the balloon layout functions on a 1920×1040 screen. DirectionForAnchor picks the pointer
 * direction from where the anchor lies. ComputeLayout sizes the window from the measured title,
 * text, remind line and icon. It then places the window, body, pointer and inner rectangles so
 * they stay on screen. Input builds one fixed set of measurements, so the expected sizes can be
 * worked out by hand. Pointer mode 0 draws no pointer. Mode 1 always uses the anchor's direction.
 * Mode 2 may keep the caller's corner.
 */
#include <gtest/gtest.h>

#include "PromptGeometry.h"

using namespace kx::desk;

namespace {
const Rc kScreen{0, 0, 1920, 1040};

LayoutInput Input(Pt at, int mode) {
  LayoutInput in;
  in.at = at;
  in.max = {400, 300};
  in.title = {60, 16};
  in.text = {150, 32};
  in.remind = {64, 16};
  in.pointerMode = mode;
  in.screen = kScreen;
  return in;
}

// Containment counts shared edges as inside.
bool Inside(const Rc& inner, const Rc& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}
}  // namespace

// The screen's center (960, 520) splits the quadrants: x below 960 is left and y below 520 is up.
// Within 10 px of the left edge or 9 px of the right edge a side direction wins, even in the lower
// half. Offsets are measured from the screen's own origin, so at x 55 on a screen starting at 50
// the anchor is 5 px in, which gives kLeft.
TEST(DeskPromptGeometry, ShouldChooseDirectionFromTheAnchorsScreenHalf) {
  struct Case {
    Pt at;
    int dir;
  } cases[] = {
      {{100, 100}, kUpLeft},     {{100, 900}, kDownLeft},  {{1800, 100}, kUpRight}, {{1800, 900}, kDownRight},
      {{959, 519}, kUpLeft},     {{960, 520}, kDownRight}, {{9, 500}, kLeft},       {{10, 500}, kUpLeft},
      {{0, 1000}, kLeft},        {{1911, 10}, kRight},     {{1910, 10}, kUpRight},  {{-500, 5}, kLeft},
      {{5000, 5000}, kRight},
  };
  for (auto& c : cases) EXPECT_EQ(DirectionForAnchor(c.at, kScreen), c.dir) << c.at.x << "," << c.at.y;
  EXPECT_EQ(DirectionForAnchor({60, 60}, {50, 50, 800, 600}), kUpLeft) << "a screen not at the origin";
  EXPECT_EQ(DirectionForAnchor({55, 60}, {50, 50, 800, 600}), kLeft);
}

// Width is 150 + 40 = 190 and height is 16 + 32 + 16 + 40 = 104. Without the remind line the
// height is 88. A 32-wide icon makes the width 222. The height is at least the icon's 32 + 40 =
// 72.
TEST(DeskPromptGeometry, ShouldSizeFromTheMeasuredTextsWithinTheMaximum) {
  // Title 60 x 16, text 150 x 32, remind line 64 x 16.
  LayoutInput in = Input({100, 100}, 0);
  Layout L = ComputeLayout(in);
  // The widest line + 40 by the three line heights + 40.
  EXPECT_EQ(L.window, (Rc{100, 100, 190, 104}));
  EXPECT_EQ(L.body, (Rc{0, 0, 190, 104}));
  in.remind = {};
  EXPECT_EQ(ComputeLayout(in).window, (Rc{100, 100, 190, 88})) << "without the remind line: two lines + 40";
  in.icon = {32, 32};
  EXPECT_EQ(ComputeLayout(in).window.w, 222) << "the icon's width is added";
  in.title = {10, 8};
  in.text = {10, 8};
  EXPECT_EQ(ComputeLayout(in).window.h, 72) << "at least the icon's height + 40";
  in.remind = {64, 16};
  EXPECT_EQ(ComputeLayout(in).window.h, 72);
  in.icon = {};
  EXPECT_EQ(ComputeLayout(in).window.h, 8 + 8 + 16 + 40);
  in = Input({100, 100}, 0);
  in.text = {5000, 3000};
  EXPECT_EQ(ComputeLayout(in).window, (Rc{100, 100, 400, 300})) << "capped at the maximum";
  in.fixed = true;
  in.max = {250, 120};
  EXPECT_EQ(ComputeLayout(in).window, (Rc{100, 100, 250, 120})) << "fixed size takes the caller's rectangle";
}

// Every pointer mode must keep the window on screen and the body non-empty inside the window. This
// holds for zero, negative or huge sizes and anchors far off screen.
TEST(DeskPromptGeometry, ShouldClampAbsurdSizesAndPositionsOntoTheScreen) {
  struct Case {
    Pt at;
    Sz max;
    bool fixed;
  } cases[] = {
      {{100, 100}, {0, 0}, false},       {{100, 100}, {-5, -5}, true},       {{100, 100}, {100000, 100000}, true},
      {{-99999, -99999}, {300, 200}, false}, {{INT32_MAX, INT32_MIN}, {300, 200}, true},
      {{1900, 1030}, {300, 200}, false},
  };
  for (int mode = 0; mode <= 2; ++mode) {
    for (auto& c : cases) {
      LayoutInput in = Input(c.at, mode);
      in.max = c.max;
      in.fixed = c.fixed;
      Layout L = ComputeLayout(in);
      EXPECT_TRUE(Inside(L.window, kScreen)) << mode << " " << c.at.x << "," << c.at.y;
      EXPECT_GT(L.body.w, 0);
      EXPECT_GT(L.body.h, 0);
      EXPECT_TRUE(Inside(L.body, {0, 0, L.window.w, L.window.h}));
    }
  }
}

// In mode 1 the pointer overlaps the body by kPointerOverlap on the side facing the anchor. Its
// tip lands on the anchor unless the anchor is on a screen edge, where clamping can move it.
TEST(DeskPromptGeometry, ShouldPutThePointersTipAtTheAnchor) {
  struct Case {
    Pt at;
    int dir, corner;
  } cases[] = {
      {{300, 200}, kUpLeft, 3},   {{300, 800}, kDownLeft, 5}, {{1500, 200}, kUpRight, 4},
      {{1500, 800}, kDownRight, 6}, {{3, 500}, kLeft, 3},     {{1915, 500}, kRight, 4},
      {{0, 0}, kLeft, 3},          {{1919, 1039}, kRight, 4},  {{40, 3}, kUpLeft, 3},
  };
  for (auto& c : cases) {
    Layout L = ComputeLayout(Input(c.at, 1));
    EXPECT_EQ(L.dir, c.dir) << c.at.x << "," << c.at.y;
    EXPECT_EQ(L.corner, c.corner);
    EXPECT_TRUE(Inside(L.window, kScreen));
    // The pointer sits on the side that faces the anchor and joins the body.
    const Rc& p = L.pointer;
    switch (c.dir) {
      case kUpLeft:
      case kUpRight: EXPECT_EQ(p.y, 0); EXPECT_EQ(L.body.y, p.bottom() - kPointerOverlap); break;
      case kDownLeft:
      case kDownRight: EXPECT_EQ(p.bottom(), L.window.h); EXPECT_EQ(L.body.bottom(), p.y + kPointerOverlap); break;
      case kLeft: EXPECT_EQ(p.x, 0); EXPECT_EQ(L.body.x, p.right() - kPointerOverlap); break;
      case kRight: EXPECT_EQ(p.right(), L.window.w); EXPECT_EQ(L.body.right(), p.x + kPointerOverlap); break;
    }
    // The tip reaches the anchor unless the screen edge forbids it; it never leaves the body's side.
    bool onEdge = c.at.x <= 0 || c.at.y <= 0 || c.at.x >= 1919 || c.at.y >= 1039;
    if (!onEdge) {
      EXPECT_EQ(L.tip, c.at) << c.at.x << "," << c.at.y;
    }
    EXPECT_TRUE(Inside(p, {0, 0, L.window.w, L.window.h}));
  }
}

// In mode 2 the anchor's direction is used while it fits, and the caller's corner 6 is left as
// given. At (5, 30) the side direction would push the body above the screen, so the direction of
// corner 3 is used instead.
TEST(DeskPromptGeometry, ShouldKeepTheCornersDirectionInModeTwoOnlyWhenTheChosenWayDoesNotFit) {
  LayoutInput in = Input({300, 200}, 2);
  in.pointerCorner = 6;
  Layout L = ComputeLayout(in);
  EXPECT_EQ(L.dir, kUpLeft) << "fits: the anchor decides";
  EXPECT_EQ(L.corner, 6) << "mode 2 leaves the caller's corner";
  in.at = {300, 1000};  // lower half, but a tall balloon above would still fit: chosen way
  EXPECT_EQ(ComputeLayout(in).dir, kDownLeft);
  in.at = {5, 30};  // side pointer near the top: the body hangs off the top edge
  in.pointerCorner = 3;
  EXPECT_EQ(ComputeLayout(in).dir, kUpLeft);
  EXPECT_EQ(ComputeLayout(Input({5, 30}, 1)).dir, kLeft);
}

// The remind line sits inside the body below the text, and its tick box sits inside it. It keeps
// its measured width of 64. With no remind line its rectangle is empty.
TEST(DeskPromptGeometry, ShouldPlaceTheRemindLineInsideTheBodyBelowTheText) {
  for (int mode : {0, 1}) {
    Layout L = ComputeLayout(Input({700, 700}, mode));
    EXPECT_TRUE(Inside(L.remind, L.body));
    EXPECT_TRUE(Inside(L.tickBox, L.remind));
    EXPECT_GE(L.remind.y, L.text.bottom());
    EXPECT_GE(L.text.y, L.title.bottom());
    EXPECT_EQ(L.remind.w, 64);
  }
  LayoutInput in = Input({700, 700}, 0);
  in.remind = {};
  EXPECT_EQ(ComputeLayout(in).remind, (Rc{}));
}
