#include "channel/BlockExpand.h"

#include <climits>
#include <cstring>

namespace kx::channel {
namespace {

constexpr size_t kRingMask = kBlockRingSize - 1;

// The ring is never kept: ring index r holds the latest output byte k with k mod 4,096 == r,
// which is out[k] for k within the last 4,096 bytes, or zero when no such byte was written
// yet. A copy reads its bytes through that mapping before writing anything.
inline void Copy(uint8_t* out, size_t written, size_t capacity, size_t ringPos, size_t n) {
  if (n == 0) return;
  const size_t r0 = ringPos & kRingMask;
  if (written != 0) {
    const size_t back = (written - 1 - r0) & kRingMask;  // how far behind the newest byte
    if (back < written && back + 1 >= 8 && n <= 8 && capacity - written >= 8) {
      // Short copies move a fixed 8 bytes (a single load and store); the bytes past n land
      // inside the caller's buffer and are overwritten by what follows or left unused.
      std::memcpy(out + written, out + (written - 1 - back), 8);
      return;
    }
    if (back < written && back + 1 >= n) {
      // All n bytes sit before `written`, one after the other: no overlap with the target.
      std::memcpy(out + written, out + (written - 1 - back), n);
      return;
    }
  }
  // Some bytes come from ring slots not yet reached by this block (zero) or from slots that
  // will be rewritten by this very copy (their old contents): collect first, then write.
  uint8_t bytes[256];
  for (size_t i = 0; i < n; ++i) {
    const size_t back = (written - 1 - ((r0 + i) & kRingMask)) & kRingMask;
    bytes[i] = back < written ? out[written - 1 - back] : 0;
  }
  std::memcpy(out + written, bytes, n);
}

}  // namespace

int BlockExpand(uint8_t* out, size_t capacity, const uint8_t* in, size_t inLength) {
  if (out == nullptr || in == nullptr || inLength == 0 || capacity == 0) return -1;
  const size_t limit = capacity - 1 < static_cast<size_t>(INT_MAX) ? capacity - 1 : static_cast<size_t>(INT_MAX);
  size_t ip = 0, written = 0;
  while (ip < inLength) {
    const uint8_t a = in[ip];
    const size_t left = inLength - ip;
    size_t tokenLength, copyLength = 0, ringPos = 0, literals;
    if (a == 0) {
      if (left < 2) return -1;
      if (in[ip + 1] == 0) return left == 2 ? static_cast<int>(written) : -1;
      tokenLength = 2;
      literals = in[ip + 1];
    } else if (a < 16) {
      tokenLength = 1;
      literals = a + 3u;
    } else if (a == 32) {
      if (left < 4) return -1;
      tokenLength = 4;
      copyLength = in[ip + 1];
      ringPos = (in[ip + 2] >> 2) + 64u * in[ip + 3];
      literals = in[ip + 2] & 3u;
    } else if (a >= 34 && a <= 39) {
      if (left < 3) return -1;
      tokenLength = 3;
      copyLength = (a & 7u) + 1;
      ringPos = (in[ip + 1] >> 2) + 64u * in[ip + 2];
      literals = in[ip + 1] & 3u;
    } else if (a >= 64) {
      if (left < 2) return -1;
      tokenLength = 2;
      copyLength = (a >> 5) + 1u;
      ringPos = ((a >> 2) & 7u) + 8u * in[ip + 1];
      literals = a & 3u;
    } else {
      // 16-31, 33, 40-63: never produced. Skipped rather than refused: a stray byte cannot
      // make a copy or a write go astray, and refusing would drop the whole carrier.
      ++ip;
      continue;
    }
    ip += tokenLength;
    if (literals > inLength - ip) return -1;
    if (copyLength + literals > limit - written) return -1;
    Copy(out, written, capacity, ringPos, copyLength);
    written += copyLength;
    if (literals <= 16 && inLength - ip >= 16 && capacity - written >= 16) {
      std::memcpy(out + written, in + ip, 16);  // fixed size, as for short copies
    } else {
      std::memcpy(out + written, in + ip, literals);
    }
    written += literals;
    ip += literals;
  }
  return static_cast<int>(written);
}

}  // namespace kx::channel
