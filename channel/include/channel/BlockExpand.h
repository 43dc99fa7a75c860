// Expander of the token form that carrier blocks use when their flags say 0xC0: literal runs
// and copies out of a 4,096-byte history ring (all zero at the start of each block; output
// byte k is at ring index k mod 4,096; copy positions are absolute ring indexes).
//
//   0 0            end of the block, must be the last two bytes
//   0 n            n (1-255) literal bytes follow
//   1-15           a + 3 literal bytes follow
//   32 n c b       copy n (0-255) bytes from ring (c >> 2) + 64 * b, then c & 3 literals
//   34-39 c b      copy (a & 7) + 1 bytes from ring (c >> 2) + 64 * b, then c & 3 literals
//   64-255 b       copy (a >> 5) + 1 bytes from ring ((a >> 2) & 7) + 8 * b, then a & 3 literals
//   16-31, 33, 40-63   not produced by the servers; skipped
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::channel {

inline constexpr size_t kBlockRingSize = 4096;

// Expands in[0, inLength) into out, which may receive at most capacity - 1 bytes. A copy
// reads all its bytes from the ring before it writes any. Returns the output length when the
// whole input was used (up to and including an end token that is its last two bytes), or -1
// for a missing or empty buffer, a truncated token or literal run, bytes after the end token
// or output that would pass capacity - 1. Never reads or writes outside the given buffers;
// keeps no state between calls; thread-safe. Outputs past INT_MAX bytes are refused (-1).
// Bytes of `out` past the result (within the capacity) may be overwritten with scratch.
int BlockExpand(uint8_t* out, size_t capacity, const uint8_t* in, size_t inLength);

}  // namespace kx::channel
