// Unscrambles n bytes in place (j counted from p[0]) and returns sumBefore plus the sum of the
// plain bytes; identical to Unscramble followed by Checksum, in one pass.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::wire {
uint32_t UnscrambleAndSum(uint8_t* p, size_t n, uint32_t sumBefore);
}
