/*
 * Runs AES in ECB mode on the x86 AES instructions, using byte schedules of (rounds + 1) 16-byte
 * round keys, and derives the decryption schedule from the encryption one. On other targets the
 * same functions exist, but AesNiAvailable reports false and the others do nothing, so callers
 * choose this path only after checking availability. Schedules are read with aligned loads and
 * need 16-byte alignment. Data blocks use unaligned loads and stores.
 */
#include "AesNiRounds.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The target attribute lets these functions use the AES intrinsics even when the rest of the build
// does not enable them; the run-time check decides whether they are ever called.
#define KX_AESNI_TARGET __attribute__((target("aes,sse2")))
#define KX_HAVE_AESNI 1
#endif

namespace kx::cipher::detail {

#if defined(KX_HAVE_AESNI)

bool AesNiAvailable() {
  // Queried once, on the first call; initialisation of the static local is thread-safe.
  static const bool available = __builtin_cpu_supports("aes");
  return available;
}

namespace {

// Round key r starts at byte 16 * r, and the aligned load needs the schedule to begin on a 16-byte
// boundary.
KX_AESNI_TARGET inline __m128i Key(const uint8_t* schedule, int r) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * r));
}

}  // namespace

// Decryption key r is encryption key rounds - r, and all but the first and last pass through
// InvMixColumns. For 10 rounds, decryption key 0 is encryption key 10 unchanged, keys 1 to 9 are
// transformed encryption keys 9 to 1, and key 10 is encryption key 0.
KX_AESNI_TARGET void AesNiDecryptSchedule(const uint8_t* enc, int rounds, uint8_t* dec) {
  for (int r = 0; r <= rounds; ++r) {
    __m128i k = Key(enc, rounds - r);
    if (r != 0 && r != rounds) k = _mm_aesimc_si128(k);
    _mm_store_si128(reinterpret_cast<__m128i*>(dec + 16 * r), k);
  }
}

// Eight blocks at a time keep the AES unit busy; the tail goes one by one.
template <bool kEncrypt>
KX_AESNI_TARGET inline void EcbBlocks(const uint8_t* schedule, int rounds, const uint8_t* in, uint8_t* out,
                                      size_t blocks) {
  // With 10 rounds, key 0 is XORed in, keys 1 to 9 go through aesenc or aesdec, and key 10 goes
  // through the last-round instruction.
  const __m128i k0 = Key(schedule, 0), kl = Key(schedule, rounds);
  size_t i = 0;
  // All eight blocks of a group are loaded before any is stored, so in-place use works. For 19
  // blocks, two groups cover 16 and the tail loop handles the last 3.
  for (; i + 8 <= blocks; i += 8) {
    const __m128i* src = reinterpret_cast<const __m128i*>(in + 16 * i);
    __m128i s[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) s[j] = _mm_xor_si128(_mm_loadu_si128(src + j), k0);
    for (int r = 1; r < rounds; ++r) {
      const __m128i k = Key(schedule, r);
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) s[j] = kEncrypt ? _mm_aesenc_si128(s[j], k) : _mm_aesdec_si128(s[j], k);
    }
    __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      _mm_storeu_si128(dst + j, kEncrypt ? _mm_aesenclast_si128(s[j], kl) : _mm_aesdeclast_si128(s[j], kl));
  }
  for (; i < blocks; ++i) {
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k0);
    for (int r = 1; r < rounds; ++r)
      a = kEncrypt ? _mm_aesenc_si128(a, Key(schedule, r)) : _mm_aesdec_si128(a, Key(schedule, r));
    a = kEncrypt ? _mm_aesenclast_si128(a, kl) : _mm_aesdeclast_si128(a, kl);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), a);
  }
}

KX_AESNI_TARGET void AesNiEncryptEcb(const uint8_t* enc, int rounds, const uint8_t* in, uint8_t* out,
                                     size_t blocks) {
  EcbBlocks<true>(enc, rounds, in, out, blocks);
}

KX_AESNI_TARGET void AesNiDecryptEcb(const uint8_t* dec, int rounds, const uint8_t* in, uint8_t* out,
                                     size_t blocks) {
  EcbBlocks<false>(dec, rounds, in, out, blocks);
}

#else

bool AesNiAvailable() { return false; }
void AesNiDecryptSchedule(const uint8_t*, int, uint8_t*) {}
void AesNiEncryptEcb(const uint8_t*, int, const uint8_t*, uint8_t*, size_t) {}
void AesNiDecryptEcb(const uint8_t*, int, const uint8_t*, uint8_t*, size_t) {}

#endif

}  // namespace kx::cipher::detail
