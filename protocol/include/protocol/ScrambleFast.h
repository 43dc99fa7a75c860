// One pass over a received region: unscramble, checksum and find the field separators together,
// with the widest vector instructions the processor has (chosen at run time).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::wire {

enum class SimdLevel : uint8_t { kScalar, kSsse3, kAvx2 };

// The best level this processor runs.
SimdLevel BestSimdLevel();
// level, lowered to what this processor runs.
SimdLevel UsableSimdLevel(SimdLevel level);

// Unscrambles n bytes in place (j counted from p[0]) and returns sumBefore plus the sum of the
// plain bytes; identical to Unscramble followed by Checksum, in one pass.
uint32_t UnscrambleAndSum(uint8_t* p, size_t n, uint32_t sumBefore);
uint32_t UnscrambleAndSum(SimdLevel level, uint8_t* p, size_t n, uint32_t sumBefore);

// Field index being built while the bytes go by: a field is a non-empty tag, its first "=",
// a value and the SOH that ends it. Offsets are from the start of the message.
struct FieldIndexer {
  uint16_t* eqs;         // 1-based: "=" of field k
  uint16_t* lasts;       // 1-based: last value byte of field k (its SOH - 1)
  uint16_t* count;       // fields indexed, written when a pass ends
  size_t maxFields;
  size_t next;           // number of the next field
  size_t fieldStart;     // first byte of the field under way
  size_t eq = 0;
  bool haveEq = false;
  bool failed = false;   // a field without tag or "=" (tooMany false), or too many (tooMany true)
  bool tooMany = false;
};

// Unscrambles data[from, stop) in place when scrambled (the pad counted from `from`), adds the
// plain bytes to *sum and indexes every field that ends inside. Indexing stops at the first bad
// field (ix.failed), but the rest is still unscrambled and summed. data[stop, cap) may be read
// and written back unchanged (a last short block is handled whole); nothing at or past cap is
// touched.
void OpenAndIndex(SimdLevel level, char* data, size_t from, size_t stop, size_t cap, bool scrambled, uint32_t* sum,
                  FieldIndexer& ix);

}  // namespace kx::wire
