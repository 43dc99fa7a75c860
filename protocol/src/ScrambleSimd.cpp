// Unscramble, checksum and field search in one pass. The nibble permutation is a 16-entry table,
// which one byte shuffle applies to 16 (or 32) nibbles at once; the pad repeats every 32 bytes,
// so a 32-byte step always meets it at the same phase. The separators of each block come out as
// two bit masks, walked in order by the indexer.
#include <immintrin.h>

#include "protocol/ScrambleFast.h"
#include "protocol/WireConstants.h"

namespace kx::wire {

namespace {

// The indexer's moving parts, held in registers by each pass and written back once.
struct Cursor {
  uint16_t* eqs;
  uint16_t* lasts;
  size_t maxFields;
  size_t next;
  size_t fieldStart;
  size_t eq;
  bool haveEq;
  bool failed;
  bool tooMany;

  explicit Cursor(const FieldIndexer& ix)
      : eqs(ix.eqs), lasts(ix.lasts), maxFields(ix.maxFields), next(ix.next), fieldStart(ix.fieldStart),
        eq(ix.eq), haveEq(ix.haveEq), failed(ix.failed), tooMany(ix.tooMany) {}
  void Store(FieldIndexer& ix) const {
    ix.next = next;
    ix.fieldStart = fieldStart;
    ix.eq = eq;
    ix.haveEq = haveEq;
    ix.failed = failed;
    ix.tooMany = tooMany;
  }
};

// Separators of one block of up to 32 bytes at offset base: bit b of soh / eq marks byte
// base + b. Each SOH ends a field whose "=" is the first one after the field's start; the "="
// bits inside values are never visited. A field never starts after the block's first byte
// unless an SOH of this block ended the one before.
inline void Walk(Cursor& c, size_t base, uint32_t soh, uint32_t eq) {
  uint32_t open = ~0u;  // bits of this block inside the field under way
  while (soh) {
    const unsigned b = static_cast<unsigned>(__builtin_ctz(soh));
    soh &= soh - 1;
    if (!c.haveEq) {
      const uint32_t m = eq & open & ((1u << b) - 1u);
      const size_t at = base + static_cast<unsigned>(__builtin_ctz(m | (1u << b)));
      if (m == 0 || at == c.fieldStart) {
        c.failed = true;
        return;
      }
      c.eq = at;
    }
    if (c.next > c.maxFields) {
      c.failed = c.tooMany = true;
      return;
    }
    c.eqs[c.next] = static_cast<uint16_t>(c.eq);
    c.lasts[c.next] = static_cast<uint16_t>(base + b - 1);
    ++c.next;
    c.fieldStart = base + b + 1;
    c.haveEq = false;
    open = ~((2u << b) - 1u);  // after bit b (none after bit 31)
  }
  const uint32_t m = eq & open;
  if (!c.haveEq && m) {
    c.eq = base + static_cast<unsigned>(__builtin_ctz(m));
    if (c.eq == c.fieldStart) {
      c.failed = true;
      return;
    }
    c.haveEq = true;
  }
}

void OpenScalar(char* data, size_t from, size_t i, size_t stop, bool scrambled, uint32_t* sum, FieldIndexer& shared) {
  Cursor ix(shared);
  uint8_t* p = reinterpret_cast<uint8_t*>(data);
  uint32_t s = *sum;
  for (; i < stop; ++i) {
    if (scrambled) p[i] = kByteUnmap[static_cast<uint8_t>(p[i] ^ kPad[(i - from) & (kPadLength - 1)])];
    s += p[i];
    if (!ix.failed && (p[i] == kSoh || p[i] == '='))
      Walk(ix, i, p[i] == kSoh ? 1u : 0u, p[i] == '=' ? 1u : 0u);
  }
  *sum = s;
  ix.Store(shared);
}

__attribute__((target("ssse3"))) inline __m128i Unmap16(__m128i x, __m128i pad, __m128i inv) {
  const __m128i low = _mm_set1_epi8(0x0F);
  x = _mm_xor_si128(x, pad);
  const __m128i lo = _mm_shuffle_epi8(inv, _mm_and_si128(x, low));
  const __m128i hi = _mm_shuffle_epi8(inv, _mm_and_si128(_mm_srli_epi16(x, 4), low));
  return _mm_or_si128(_mm_slli_epi16(hi, 4), lo);
}

// 16 bytes at data + i, with the pad half that meets it.
__attribute__((target("ssse3"))) inline __m128i Block16(char* data, size_t i, bool scrambled, __m128i pad,
                                                         __m128i inv) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
  if (scrambled) {
    x = Unmap16(x, pad, inv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), x);
  }
  return x;
}

__attribute__((target("ssse3"))) size_t OpenSsse3(char* data, size_t from, size_t stop, size_t cap, bool scrambled,
                                                   uint32_t* sum, FieldIndexer& shared) {
  Cursor ix(shared);
  struct WriteBack {
    const Cursor& from;
    FieldIndexer& to;
    ~WriteBack() { from.Store(to); }
  } writeBack{ix, shared};
  const __m128i inv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbleInverse.data()));
  const __m128i pad[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.data())),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.data() + 16))};
  const __m128i sohs = _mm_set1_epi8(kSoh), eqs = _mm_set1_epi8('='), zero = _mm_setzero_si128();
  __m128i acc = zero;
  size_t i = from;
  for (unsigned half = 0; i + 16 <= stop; i += 16, half ^= 1u) {
    const __m128i x = Block16(data, i, scrambled, pad[half], inv);
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, zero));
    if (!ix.failed)
      Walk(ix, i, static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sohs))),
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, eqs))));
  }
  if (i < stop && i + 16 <= cap) {
    // The last few bytes as a whole block: lanes past stop are written back unchanged and
    // neither summed nor searched.
    const unsigned r = static_cast<unsigned>(stop - i);
    const unsigned half = static_cast<unsigned>(((i - from) / 16) & 1u);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i keep =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(r)), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m128i x = raw;
    if (scrambled) {
      const __m128i plain = Unmap16(raw, pad[half], inv);
      x = _mm_or_si128(_mm_and_si128(keep, plain), _mm_andnot_si128(keep, raw));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), x);
    }
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(x, keep), zero));
    const uint32_t lanes = (1u << r) - 1u;
    if (!ix.failed)
      Walk(ix, i, static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sohs))) & lanes,
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, eqs))) & lanes);
    i = stop;
  }
  *sum += static_cast<uint32_t>(_mm_cvtsi128_si64(acc)) +
          static_cast<uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  return i;
}

__attribute__((target("avx2"))) size_t OpenAvx2(char* data, size_t from, size_t stop, size_t cap, bool scrambled,
                                                 uint32_t* sum, FieldIndexer& shared) {
  Cursor ix(shared);
  struct WriteBack {
    const Cursor& from;
    FieldIndexer& to;
    ~WriteBack() { from.Store(to); }
  } writeBack{ix, shared};
  const __m256i inv =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbleInverse.data())));
  const __m256i pad = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPad.data()));
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i sohs = _mm256_set1_epi8(kSoh), eqs = _mm256_set1_epi8('='), zero = _mm256_setzero_si256();
  __m256i acc = zero;
  size_t i = from;
  for (; i + 32 <= stop; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    if (scrambled) {
      x = _mm256_xor_si256(x, pad);
      const __m256i lo = _mm256_shuffle_epi8(inv, _mm256_and_si256(x, low));
      const __m256i hi = _mm256_shuffle_epi8(inv, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
      x = _mm256_or_si256(_mm256_slli_epi16(hi, 4), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), x);
    }
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(x, zero));
    if (!ix.failed)
      Walk(ix, i, static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, sohs))),
           static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, eqs))));
  }
  if (i < stop && i + 32 <= cap) {
    // The last few bytes as a whole block (the pad is back at phase 0): lanes past stop are
    // written back unchanged and neither summed nor searched.
    const unsigned r = static_cast<unsigned>(stop - i);
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i keep = _mm256_cmpgt_epi8(
        _mm256_set1_epi8(static_cast<char>(r)),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                         26, 27, 28, 29, 30, 31));
    __m256i x = raw;
    if (scrambled) {
      x = _mm256_xor_si256(x, pad);
      const __m256i lo = _mm256_shuffle_epi8(inv, _mm256_and_si256(x, low));
      const __m256i hi = _mm256_shuffle_epi8(inv, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
      x = _mm256_blendv_epi8(raw, _mm256_or_si256(_mm256_slli_epi16(hi, 4), lo), keep);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), x);
    }
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_and_si256(x, keep), zero));
    const uint32_t lanes = (1u << r) - 1u;
    if (!ix.failed)
      Walk(ix, i, static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, sohs))) & lanes,
           static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, eqs))) & lanes);
    i = stop;
  }
  const __m128i folded = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  *sum += static_cast<uint32_t>(_mm_cvtsi128_si64(folded)) +
          static_cast<uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(folded, folded)));
  return i;
}

SimdLevel Detect() {
  __builtin_cpu_init();  // may run before the compiler's own start-up code
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::kSsse3;
  return SimdLevel::kScalar;
}

}  // namespace

SimdLevel BestSimdLevel() {
  static const SimdLevel best = Detect();
  return best;
}

SimdLevel UsableSimdLevel(SimdLevel level) { return level < BestSimdLevel() ? level : BestSimdLevel(); }

void OpenAndIndex(SimdLevel level, char* data, size_t from, size_t stop, size_t cap, bool scrambled, uint32_t* sum,
                  FieldIndexer& ix) {
  size_t i = from;
  switch (UsableSimdLevel(level)) {
    case SimdLevel::kAvx2: i = OpenAvx2(data, from, stop, cap, scrambled, sum, ix); break;
    case SimdLevel::kSsse3: i = OpenSsse3(data, from, stop, cap, scrambled, sum, ix); break;
    case SimdLevel::kScalar: break;
  }
  OpenScalar(data, from, i, stop, scrambled, sum, ix);
  if (ix.next > 1) *ix.count = static_cast<uint16_t>(ix.next - 1);
}

uint32_t UnscrambleAndSum(SimdLevel level, uint8_t* p, size_t n, uint32_t sumBefore) {
  // No indexing: an indexer that has already failed skips every separator.
  uint16_t none = 0;
  FieldIndexer ix{&none, &none, &none, 0, 1, 0};
  ix.failed = true;
  uint32_t sum = sumBefore;
  OpenAndIndex(level, reinterpret_cast<char*>(p), 0, n, n, true, &sum, ix);
  return sum;
}

uint32_t UnscrambleAndSum(uint8_t* p, size_t n, uint32_t sumBefore) { return UnscrambleAndSum(BestSimdLevel(), p, n, sumBefore); }

}  // namespace kx::wire
