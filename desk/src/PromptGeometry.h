// Size, place and pointer of a balloon, computed from measured texts and the screen; no UI.
#pragma once

namespace kx::desk {

struct Pt {
  int x = 0, y = 0;
  bool operator==(const Pt&) const = default;
};
struct Sz {
  int w = 0, h = 0;
  bool operator==(const Sz&) const = default;
};
struct Rc {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool contains(Pt p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  bool operator==(const Rc&) const = default;
};

// Pointer directions: where the anchor lies relative to the balloon.
enum PointerDir { kNoPointer = -1, kUpLeft = 0, kDownLeft = 1, kUpRight = 2, kDownRight = 3, kLeft = 4, kRight = 5 };

// Image sizes of the pointers: vertical ones (directions 0..3) and side ones (4, 5). They reach
// kPointerOverlap pixels into the body so that the join hides the body's border.
inline constexpr Sz kPointerV{28, 18};
inline constexpr Sz kPointerH{18, 28};
inline constexpr int kPointerOverlap = 3;
inline constexpr int kPointerInset = 18;  // tip distance from the body's corner
inline constexpr int kEdgeNear = 10;      // anchors this close to a side edge point sideways

// A measured balloon is its widest line (plus the icon) + 40 wide and its lines + 40 high, at
// least the icon's height + 40, with or without the remind line.
inline constexpr int kSizeExtra = 40;
// Inner layout within that room (without the remind line the spare gap stays at the bottom).
inline constexpr int kPadX = kSizeExtra / 2;
inline constexpr int kPadTop = 14;
inline constexpr int kPadBottom = 14;
inline constexpr int kGap = 6;  // between title and text, and text and remind line
// The remind line is its tick box, a space and the text; its measured width includes both.
inline constexpr int kTickBoxSize = 11;
inline constexpr int kRemindExtra = kTickBoxSize + 5;

struct LayoutInput {
  Pt at;                 // top-left corner, or the pointer's anchor
  Sz max;                // maximum size (the size when fixed)
  bool fixed = false;
  Sz title, text, remind;  // measured; remind is {0,0} when the line is off
  Sz icon;                 // {0,0} without icon
  int pointerMode = 0;
  int pointerCorner = 3;
  Rc screen;             // available screen area
};

struct Layout {
  Rc window;   // on screen
  Rc body;     // the balloon proper, in window coordinates
  int dir = kNoPointer;
  int corner = 3;  // pointer corner after automatic choice
  Rc pointer;  // pointer image, in window coordinates (empty without pointer)
  Pt tip;      // the pointer's tip on screen
  // Contents, in window coordinates.
  Rc icon, title, text, remind, tickBox;
};

// Brings maximum sizes and the screen into sane ranges (sizes <= 0 and absurd values).
Sz ClampMaxSize(Sz max, const Rc& screen);
// Direction for an anchor: halves of the screen, or a side when within kEdgeNear of it.
int DirectionForAnchor(Pt anchor, const Rc& screen);
// Direction of a pointer corner (3..6) and the corner of a direction.
int DirectionOfCorner(int corner);
int CornerOfDirection(int dir);
// The whole layout.
Layout ComputeLayout(const LayoutInput& in);

}  // namespace kx::desk
