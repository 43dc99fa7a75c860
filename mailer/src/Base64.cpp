#include "mailer/Base64.h"

namespace kx::mailer {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

size_t Base64EncodedSize(size_t n) {
  size_t chars = (n + 2) / 3 * 4;
  return chars + 2 * (chars / kBase64LineChars);
}

namespace {
inline char* EncodeTriplet(const uint8_t* in, char* p) {
  uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  p[0] = kAlphabet[v >> 18];
  p[1] = kAlphabet[(v >> 12) & 63];
  p[2] = kAlphabet[(v >> 6) & 63];
  p[3] = kAlphabet[v & 63];
  return p + 4;
}
}  // namespace

long Base64Encode(const uint8_t* in, size_t n, char* out, size_t cap) {
  const size_t need = Base64EncodedSize(n);
  if (cap < need) return -1;
  char* p = out;
  size_t i = 0;
  // Whole lines first, without a check per character.
  for (; n - i >= kBase64LineBytes; i += kBase64LineBytes) {
    for (size_t k = 0; k < kBase64LineBytes; k += 3) p = EncodeTriplet(in + i + k, p);
    *p++ = '\r';
    *p++ = '\n';
  }
  char* lineStart = p;
  for (; n - i >= 3; i += 3) p = EncodeTriplet(in + i, p);
  if (size_t rest = n - i; rest > 0) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    p[3] = '=';
    p += 4;
  }
  // 55 or 56 bytes left make a full line too, and every full line is closed.
  if (static_cast<size_t>(p - lineStart) == kBase64LineChars) {
    *p++ = '\r';
    *p++ = '\n';
  }
  return static_cast<long>(p - out);
}

}  // namespace kx::mailer
