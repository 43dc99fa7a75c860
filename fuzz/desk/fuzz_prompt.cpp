// Caller settings and placements: copied, laid out and animated to the end without leaving
// the screen or running forever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PromptAnimation.h"
#include "PromptGeometry.h"
#include "PromptOptions.h"

using namespace kx::desk;

namespace {
// When fewer than four bytes remain, only those are copied into the start of v and the rest stays
// zero; at the end of input it returns 0 and consumes nothing.
int Take(const uint8_t*& p, size_t& left) {
  int v = 0;
  size_t n = left < 4 ? left : 4;
  std::memcpy(&v, p, n);
  p += n;
  left -= n;
  return v;
}
// Edges may touch: a counts as inside b when it reaches b's right or bottom edge exactly.
bool Inside(const Rc& a, const Rc& b) { return a.x >= b.x && a.y >= b.y && a.right() <= b.right() && a.bottom() <= b.bottom(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  size_t left = size;
  LayoutInput in;
  // Braced initializers evaluate left to right, so the order of the Take calls is fixed.
  in.at = {Take(p, left), Take(p, left)};
  in.max = {Take(p, left), Take(p, left)};
  in.fixed = Take(p, left) & 1;
  in.title = {Take(p, left) & 0xFFFF, Take(p, left) & 0xFFF};
  in.text = {Take(p, left) & 0xFFFF, Take(p, left) & 0xFFFF};
  in.remind = {Take(p, left) & 0xFFF, Take(p, left) & 0xFF};
  in.icon = {Take(p, left) & 0x7F, Take(p, left) & 0x7F};
  // The remainder of a negative int stays negative, so the screen origin and size can be negative.
  in.screen = {Take(p, left) % 5000, Take(p, left) % 5000, Take(p, left) % 8000, Take(p, left) % 8000};

  PromptSettingsEx s;
  std::memset(&s, 0, sizeof s);
  // Settings fields past the end of the input stay zero from the memset.
  size_t n = left < sizeof s ? left : sizeof s;
  std::memcpy(&s, p, n);
  s.font = nullptr;  // a caller's pointer; not something bytes can stand for
  PromptOptions o = PromptOptionsFrom(&s);
  PromptSettings plain;
  // The shorter settings get the same leading fields, so the non-extended conversion runs on the
  // same bytes.
  std::memcpy(&plain, &s, offsetof(PromptSettings, kind));
  plain.kind = s.kind;
  plain.font = nullptr;
  PromptOptionsFrom(&plain);

  in.pointerMode = o.pointerMode;
  in.pointerCorner = o.pointerCorner;
  Layout L = ComputeLayout(in);
  Rc screen = in.screen;
  // The layout's own screen is the sane one; a window is never larger than it.
  if (L.window.w <= 0 || L.window.h <= 0 || L.body.w <= 0 || L.body.h <= 0) std::abort();
  if (!Inside(L.body, {0, 0, L.window.w, L.window.h})) std::abort();
  if (L.dir != kNoPointer && !Inside(L.pointer, {0, 0, L.window.w, L.window.h})) std::abort();
  // The window must lie on the screen only when the screen is at least 200 by 100.
  if (screen.w >= 200 && screen.h >= 100 && !Inside(L.window, screen)) std::abort();

  PromptAnimation a(o.animation, o.displayTimeMs % 5000, L.window, screen);
  uint64_t now = 1;
  a.Start(now);
  // The loop is capped at 200000 steps and also stops when no next due time is reported.
  for (int i = 0; i < 200000 && a.phase() != PromptPhase::kDone; ++i) {
    uint64_t due = a.nextDue();
    if (due == UINT64_MAX) break;
    now = due;
    a.Advance(now);
    if (a.opacity() < 0 || a.opacity() > 255) std::abort();
  }
  if (o.displayTimeMs % 5000 != 0 && a.phase() != PromptPhase::kDone) std::abort();
  return 0;
}
