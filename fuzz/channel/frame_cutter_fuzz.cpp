// Any bytes as a received stream: cut whole, in reads of at most 32,768 bytes, and cut again
// split at points chosen by the first two bytes; both must give the same frames, and every
// frame must be as long as its own header says (carrier frames lie inside their block).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/FrameCutter.h"

namespace {

using kx::channel::FrameCutter;
using kx::channel::FrameView;
using Frames = std::vector<std::vector<uint8_t>>;

size_t StatedLength(const uint8_t* p, size_t n) {
  using namespace kx::channel;
  if (n >= kFrameHeadExSize && p[0] == kFrameMark && p[1] == kExMark) return Le16(p + 6) + kFrameHeadExSize;
  if (n >= kFrameHeadSize && p[0] == kFrameMark) return Le16(p + 2) + kFrameHeadSize;
  if (n >= kLongHeadSize && p[0] == kLongMark) return Le16(p + 8) + kLongHeadSize;
  return 0;
}

Frames Cut(const uint8_t* data, size_t size, uint32_t seed) {
  FrameCutter c;
  Frames out;
  size_t at = 0;
  uint32_t state = seed | 1;
  while (at < size) {
    size_t piece = kx::channel::kReadSize;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      piece = 1 + (state >> 16) % 97;
    }
    if (piece > size - at) piece = size - at;
    if (c.Write(data + at, piece) != piece) std::abort();  // a read never overflows the ring
    at += piece;
    FrameView f;
    while (c.Next(&f)) {
      if (f.size == 0 || f.size > kx::channel::kMaxFrame || StatedLength(f.data, f.size) != f.size) std::abort();
      out.emplace_back(f.data, f.data + f.size);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t seed = static_cast<uint32_t>(data[0]) << 8 | data[1] | 0x10000u;
  const Frames whole = Cut(data + 2, size - 2, 0);
  const Frames split = Cut(data + 2, size - 2, seed);
  if (whole != split) std::abort();
  return 0;
}
