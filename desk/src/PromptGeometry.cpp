/*
 * Computes a balloon's window, pointer and content rectangles from measured text sizes, an anchor
 * point and the screen, with no UI calls. ComputeLayout first brings the screen, the maximum size
 * and the anchor into range, then sizes the body. For pointer modes 1 and 2 it picks a pointer
 * direction, places the window so the tip lands on the anchor, keeps the window on the screen and
 * slides the pointer along its edge. Last, it lays the icon, title, text and remind line into the
 * body. The corner helpers translate between the pointer-corner numbers 3..6 and PointerDir
 * values.
 */
#include "PromptGeometry.h"

#include <algorithm>

namespace kx::desk {

namespace {

// Smallest body; the screen is kept at least this plus one pointer's depth in each direction.
constexpr int kMinW = 80;
constexpr int kMinH = 40;
constexpr int kMaxScreen = 100000;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Every position and size leaves here within ±kMaxScreen, so later sums such as right() stay far
// from int overflow. Width is at least 80 + 18 = 98 and height at least 40 + 18 = 58, so a minimal
// body plus a pointer always has room.
Rc SaneScreen(Rc s) {
  s.x = Clamp(s.x, -kMaxScreen, kMaxScreen);
  s.y = Clamp(s.y, -kMaxScreen, kMaxScreen);
  s.w = Clamp(s.w, kMinW + kPointerH.w, kMaxScreen);
  s.h = Clamp(s.h, kMinH + kPointerV.h, kMaxScreen);
  return s;
}

// Adds the pointer's depth less the overlap, 18 - 3 = 15, on the pointer's axis: a 240x86 body
// becomes 240x101 for an up or down pointer and 255x86 for a side pointer.
Sz Grown(Sz body, int dir) {
  if (dir == kNoPointer) return body;
  if (dir == kLeft || dir == kRight) return {body.w + kPointerH.w - kPointerOverlap, body.h};
  return {body.w, body.h + kPointerV.h - kPointerOverlap};
}

// Tip position inside a window of size s for a direction, before sliding along the edge.
Pt DefaultTip(Sz s, int dir) {
  // Vertical pointers put the tip kPointerInset in from a corner on the top or bottom edge; side
  // pointers put it at the middle of the left or right edge. Any other value, kNoPointer included,
  // gives the origin.
  switch (dir) {
    case kUpLeft: return {kPointerInset, 0};
    case kDownLeft: return {kPointerInset, s.h};
    case kUpRight: return {s.w - kPointerInset, 0};
    case kDownRight: return {s.w - kPointerInset, s.h};
    case kLeft: return {0, s.h / 2};
    case kRight: return {s.w, s.h / 2};
  }
  return {0, 0};
}

// Checked before KeepOnScreen moves the window, which is what lets pointer mode 2 tell whether the
// first direction needed moving.
bool Fits(const Rc& r, const Rc& screen) {
  return r.x >= screen.x && r.y >= screen.y && r.right() <= screen.right() && r.bottom() <= screen.bottom();
}

// Shrinks first so the clamp ranges can never be inverted: a 200-wide window at x = 1900 on a
// screen from 0 to 1920 moves to x = 1720.
Rc KeepOnScreen(Rc r, const Rc& screen) {
  r.w = std::min(r.w, screen.w);
  r.h = std::min(r.h, screen.h);
  r.x = Clamp(r.x, screen.x, screen.right() - r.w);
  r.y = Clamp(r.y, screen.y, screen.bottom() - r.h);
  return r;
}

// Window for a pointer direction: the tip at the anchor, then kept on the screen.
Rc PlaceFor(Sz body, int dir, Pt anchor, bool* fitted, const Rc& screen) {
  Sz s = Grown(body, dir);
  Pt t = DefaultTip(s, dir);
  // The window's top-left is the anchor minus the tip offset: anchor (300, 200), a 240x101 window
  // and the kUpLeft tip (18, 0) give (282, 200).
  Rc r{anchor.x - t.x, anchor.y - t.y, s.w, s.h};
  if (fitted) *fitted = Fits(r, screen);
  return KeepOnScreen(r, screen);
}

}  // namespace

// After the screen is made sane, width falls in 80..screen width and height in 40..screen height,
// so -1 x -1 becomes 80 x 40.
Sz ClampMaxSize(Sz max, const Rc& screen) {
  Rc s = SaneScreen(screen);
  return {Clamp(max.w, kMinW, s.w), Clamp(max.h, kMinH, s.h)};
}

int DirectionForAnchor(Pt a, const Rc& screen) {
  Rc s = SaneScreen(screen);
  // A side direction wins within kEdgeNear of the left or right edge: on a screen from 0 to 1920,
  // x = 5 gives kLeft and x = 1915 gives kRight. Otherwise the quadrant decides; an anchor in the
  // upper half gets an up pointer, with the balloon below it.
  if (a.x - s.x < kEdgeNear) return kLeft;
  if (s.right() - a.x < kEdgeNear) return kRight;
  bool left = a.x < s.x + s.w / 2;
  bool upper = a.y < s.y + s.h / 2;
  if (left) return upper ? kUpLeft : kDownLeft;
  return upper ? kUpRight : kDownRight;
}

// Corner 4 maps to kUpRight, 5 to kDownLeft, 6 to kDownRight, and 3 or anything else to kUpLeft.
int DirectionOfCorner(int corner) {
  switch (corner) {
    case 4: return kUpRight;
    case 5: return kDownLeft;
    case 6: return kDownRight;
  }
  return kUpLeft;
}

// Inverse of DirectionOfCorner for the four vertical directions; side directions have no corner of
// their own, so kRight reports 4 and kLeft falls to 3.
int CornerOfDirection(int dir) {
  switch (dir) {
    case kDownLeft: return 5;
    case kUpRight:
    case kRight: return 4;
    case kDownRight: return 6;
  }
  return 3;
}

Layout ComputeLayout(const LayoutInput& in) {
  Layout L;
  Rc screen = SaneScreen(in.screen);
  Sz max = ClampMaxSize(in.max, screen);
  Pt at{Clamp(in.at.x, -kMaxScreen, kMaxScreen), Clamp(in.at.y, -kMaxScreen, kMaxScreen)};
  // The remind line counts as present when its measured size is nonzero; no separate flag is
  // consulted.
  bool remind = in.remind.w > 0 || in.remind.h > 0;

  // Body size: measured, or the caller's rectangle when fixed.
  Sz body = max;
  if (!in.fixed) {
    // Widest line plus the icon plus 40 wide; lines plus 40 high, never below the icon plus 40.
    // Title 120x16, text 200x16, remind 150x14 and no icon give 240 x 86, then clamped into
    // 80..max.
    int w = std::max({in.title.w, in.text.w, in.remind.w}) + in.icon.w + kSizeExtra;
    int h = std::max(in.title.h + in.text.h + in.remind.h + kSizeExtra, in.icon.h + kSizeExtra);
    body = {Clamp(w, kMinW, max.w), Clamp(h, kMinH, max.h)};
  }

  L.corner = in.pointerCorner >= 3 && in.pointerCorner <= 6 ? in.pointerCorner : 3;
  // Mode 1 always takes the direction from the anchor and reports that direction's corner. Mode 2
  // takes it too when the window fits unmoved; otherwise it uses the configured corner's
  // direction, placed again without a fit check. Mode 2 keeps L.corner as configured.
  if (in.pointerMode == 1 || in.pointerMode == 2) {
    int dir = DirectionForAnchor(at, screen);
    bool fitted = true;
    Rc r = PlaceFor(body, dir, at, &fitted, screen);
    if (in.pointerMode == 2 && !fitted) {
      int keep = DirectionOfCorner(L.corner);
      dir = keep;
      r = PlaceFor(body, dir, at, nullptr, screen);
    } else if (in.pointerMode == 1) {
      L.corner = CornerOfDirection(dir);
    }
    L.dir = dir;
    L.window = r;
    // The body may be smaller than asked when the screen is tiny.
    Sz s{r.w, r.h};
    // grow is the same 15 that Grown added; it is taken off the possibly shrunk window again to
    // give the body that is actually drawn.
    bool side = dir == kLeft || dir == kRight;
    int grow = side ? kPointerH.w - kPointerOverlap : kPointerV.h - kPointerOverlap;
    body = side ? Sz{s.w - grow, s.h} : Sz{s.w, s.h - grow};
    // Slide the pointer along its edge so the tip is as near the anchor as the body allows.
    Pt tip{at.x - r.x, at.y - r.y};
    switch (dir) {
      case kUpLeft:
      case kDownLeft: {
        // Here the tip is the pointer image's left edge, kept at least 4 pixels from both ends:
        // with a 240-wide window the range is 4..208. In the running example tx stays 18, the
        // pointer sits at (18, 0, 28, 18), and the body starts 15 down, so the 18-high image
        // overlaps it by 3. The tip lands on the anchor (300, 200).
        int tx = Clamp(tip.x, 4, std::max(4, s.w - kPointerV.w - 4));
        int y = dir == kUpLeft ? 0 : s.h - kPointerV.h;
        L.pointer = {tx, y, kPointerV.w, kPointerV.h};
        L.body = {0, dir == kUpLeft ? grow : 0, body.w, body.h};
        L.tip = {r.x + tx, r.y + (dir == kUpLeft ? 0 : s.h)};
        break;
      }
      case kUpRight:
      case kDownRight: {
        // For right-hand pointers the tip is the image's right edge, so the image starts
        // kPointerV.w left of tx; the min keeps the lower bound from passing the upper one on a
        // narrow window.
        int tx = Clamp(tip.x, std::min(s.w - 4, kPointerV.w + 4), s.w - 4);
        int y = dir == kUpRight ? 0 : s.h - kPointerV.h;
        L.pointer = {tx - kPointerV.w, y, kPointerV.w, kPointerV.h};
        L.body = {0, dir == kUpRight ? grow : 0, body.w, body.h};
        L.tip = {r.x + tx, r.y + (dir == kUpRight ? 0 : s.h)};
        break;
      }
      default: {
        int half = kPointerH.h / 2;
        // Side pointers centre their 28-high image on the tip row, kept half + 4 = 18 pixels clear
        // of the top and bottom where the window allows.
        int ty = Clamp(tip.y, half + 4, std::max(half + 4, s.h - half - 4));
        int x = dir == kLeft ? 0 : s.w - kPointerH.w;
        L.pointer = {x, ty - half, kPointerH.w, kPointerH.h};
        L.body = {dir == kLeft ? grow : 0, 0, body.w, body.h};
        L.tip = {r.x + (dir == kLeft ? 0 : s.w), r.y + ty};
        break;
      }
    }
  } else {
    // Without a pointer the given point is the window's top-left, and the body fills the whole
    // window.
    L.window = KeepOnScreen({at.x, at.y, body.w, body.h}, screen);
    L.body = {0, 0, L.window.w, L.window.h};
  }

  // Contents: icon on the left, then title, text and remind line top to bottom.
  const Rc& b = L.body;
  // The icon sits 6 pixels left of the padding, and the texts start after its width; width stays 0
  // rather than going negative when padding and icon exceed the body.
  int left = b.x + kPadX;
  if (in.icon.w > 0) {
    L.icon = {left - 6, b.y + kPadTop, in.icon.w, in.icon.h};
    left += in.icon.w;
  }
  int width = std::max(0, b.right() - kPadX - left);
  int y = b.y + kPadTop;
  L.title = {left, y, width, in.title.h};
  y += in.title.h + kGap;
  int remindH = remind ? in.remind.h : 0;
  // The text is cut so it ends above the remind line and its gap. In the example the title is at y
  // = 29 and the text at y = 51; textBottom = 101 - 14 - 14 - 6 = 67, so the 16-high text keeps
  // all 16 rows.
  int textBottom = b.bottom() - kPadBottom - (remind ? remindH + kGap : 0);
  L.text = {left, y, width, std::max(0, std::min(in.text.h, textBottom - y))};
  if (remind) {
    // The remind line is right-aligned on the bottom padding, with its tick box at its left edge,
    // centred vertically. The example gives the remind line at (70, 73, 150, 14) and the tick box
    // at (70, 74, 11, 11).
    int ry = b.bottom() - kPadBottom - remindH;
    int rw = std::min(width, in.remind.w);
    L.remind = {b.right() - kPadX - rw, ry, rw, remindH};
    L.tickBox = {L.remind.x, ry + (remindH - kTickBoxSize) / 2, kTickBoxSize, kTickBoxSize};
  }
  return L;
}

}  // namespace kx::desk
