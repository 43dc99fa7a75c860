#include "AesNiRounds.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KX_AESNI_TARGET __attribute__((target("aes,sse2")))
#define KX_HAVE_AESNI 1
#endif

namespace kx::cipher::detail {

#if defined(KX_HAVE_AESNI)

bool AesNiAvailable() {
  static const bool available = __builtin_cpu_supports("aes");
  return available;
}

namespace {

KX_AESNI_TARGET inline __m128i Key(const uint8_t* schedule, int r) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + 16 * r));
}

}  // namespace

KX_AESNI_TARGET void AesNiDecryptSchedule(const uint8_t* enc, int rounds, uint8_t* dec) {
  for (int r = 0; r <= rounds; ++r) {
    __m128i k = Key(enc, rounds - r);
    if (r != 0 && r != rounds) k = _mm_aesimc_si128(k);
    _mm_store_si128(reinterpret_cast<__m128i*>(dec + 16 * r), k);
  }
}

// Four blocks at a time keep the AES unit busy; the tail goes one by one.
KX_AESNI_TARGET void AesNiEncryptEcb(const uint8_t* enc, int rounds, const uint8_t* in,
                                     uint8_t* out, size_t blocks) {
  const __m128i k0 = Key(enc, 0), kl = Key(enc, rounds);
  size_t i = 0;
  for (; i + 4 <= blocks; i += 4) {
    const __m128i* src = reinterpret_cast<const __m128i*>(in + 16 * i);
    __m128i a = _mm_xor_si128(_mm_loadu_si128(src + 0), k0);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(src + 1), k0);
    __m128i c = _mm_xor_si128(_mm_loadu_si128(src + 2), k0);
    __m128i d = _mm_xor_si128(_mm_loadu_si128(src + 3), k0);
    for (int r = 1; r < rounds; ++r) {
      const __m128i k = Key(enc, r);
      a = _mm_aesenc_si128(a, k);
      b = _mm_aesenc_si128(b, k);
      c = _mm_aesenc_si128(c, k);
      d = _mm_aesenc_si128(d, k);
    }
    __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
    _mm_storeu_si128(dst + 0, _mm_aesenclast_si128(a, kl));
    _mm_storeu_si128(dst + 1, _mm_aesenclast_si128(b, kl));
    _mm_storeu_si128(dst + 2, _mm_aesenclast_si128(c, kl));
    _mm_storeu_si128(dst + 3, _mm_aesenclast_si128(d, kl));
  }
  for (; i < blocks; ++i) {
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k0);
    for (int r = 1; r < rounds; ++r) a = _mm_aesenc_si128(a, Key(enc, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesenclast_si128(a, kl));
  }
}

KX_AESNI_TARGET void AesNiDecryptEcb(const uint8_t* dec, int rounds, const uint8_t* in,
                                     uint8_t* out, size_t blocks) {
  const __m128i k0 = Key(dec, 0), kl = Key(dec, rounds);
  size_t i = 0;
  for (; i + 4 <= blocks; i += 4) {
    const __m128i* src = reinterpret_cast<const __m128i*>(in + 16 * i);
    __m128i a = _mm_xor_si128(_mm_loadu_si128(src + 0), k0);
    __m128i b = _mm_xor_si128(_mm_loadu_si128(src + 1), k0);
    __m128i c = _mm_xor_si128(_mm_loadu_si128(src + 2), k0);
    __m128i d = _mm_xor_si128(_mm_loadu_si128(src + 3), k0);
    for (int r = 1; r < rounds; ++r) {
      const __m128i k = Key(dec, r);
      a = _mm_aesdec_si128(a, k);
      b = _mm_aesdec_si128(b, k);
      c = _mm_aesdec_si128(c, k);
      d = _mm_aesdec_si128(d, k);
    }
    __m128i* dst = reinterpret_cast<__m128i*>(out + 16 * i);
    _mm_storeu_si128(dst + 0, _mm_aesdeclast_si128(a, kl));
    _mm_storeu_si128(dst + 1, _mm_aesdeclast_si128(b, kl));
    _mm_storeu_si128(dst + 2, _mm_aesdeclast_si128(c, kl));
    _mm_storeu_si128(dst + 3, _mm_aesdeclast_si128(d, kl));
  }
  for (; i < blocks; ++i) {
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), k0);
    for (int r = 1; r < rounds; ++r) a = _mm_aesdec_si128(a, Key(dec, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesdeclast_si128(a, kl));
  }
}

#else

bool AesNiAvailable() { return false; }
void AesNiDecryptSchedule(const uint8_t*, int, uint8_t*) {}
void AesNiEncryptEcb(const uint8_t*, int, const uint8_t*, uint8_t*, size_t) {}
void AesNiDecryptEcb(const uint8_t*, int, const uint8_t*, uint8_t*, size_t) {}

#endif

}  // namespace kx::cipher::detail
