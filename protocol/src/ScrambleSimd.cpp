// Unscramble and checksum in one pass. The nibble permutation is a 16-entry table, which one
// byte shuffle applies to 16 nibbles at once; the pad repeats every 32 bytes.
#include <immintrin.h>

#include "protocol/ScrambleFast.h"
#include "protocol/WireConstants.h"

namespace kx::wire {

namespace {

__attribute__((target("ssse3"))) uint32_t UnscrambleSumSsse3(uint8_t* p, size_t n, uint32_t sumBefore) {
  const __m128i inv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbleInverse.data()));
  const __m128i pad0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.data()));
  const __m128i pad1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.data() + 16));
  const __m128i low = _mm_set1_epi8(0x0F);
  __m128i acc = _mm_setzero_si128();
  size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    for (int half = 0; half < 2; ++half) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 16 * half));
      x = _mm_xor_si128(x, half ? pad1 : pad0);
      __m128i lo = _mm_shuffle_epi8(inv, _mm_and_si128(x, low));
      __m128i hi = _mm_shuffle_epi8(inv, _mm_and_si128(_mm_srli_epi16(x, 4), low));
      __m128i out = _mm_or_si128(_mm_slli_epi16(hi, 4), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j + 16 * half), out);
      acc = _mm_add_epi64(acc, _mm_sad_epu8(out, _mm_setzero_si128()));
    }
  }
  uint32_t sum = sumBefore + static_cast<uint32_t>(_mm_cvtsi128_si64(acc)) +
                 static_cast<uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  for (; j < n; ++j) {
    p[j] = kByteUnmap[static_cast<uint8_t>(p[j] ^ kPad[j & (kPadLength - 1)])];
    sum += p[j];
  }
  return sum;
}

uint32_t UnscrambleSumPlain(uint8_t* p, size_t n, uint32_t sum) {
  for (size_t j = 0; j < n; ++j) {
    p[j] = kByteUnmap[static_cast<uint8_t>(p[j] ^ kPad[j & (kPadLength - 1)])];
    sum += p[j];
  }
  return sum;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

}  // namespace

uint32_t UnscrambleAndSum(uint8_t* p, size_t n, uint32_t sumBefore) {
  return kHasSsse3 ? UnscrambleSumSsse3(p, n, sumBefore) : UnscrambleSumPlain(p, n, sumBefore);
}

}  // namespace kx::wire
