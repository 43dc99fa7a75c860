#include "mailer/Base64.h"

namespace kx::mailer {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

size_t Base64EncodedSize(size_t n) {
  size_t chars = (n + 2) / 3 * 4;
  return chars + 2 * (chars / kBase64LineChars);
}

long Base64Encode(const uint8_t* in, size_t n, char* out, size_t cap) {
  const size_t need = Base64EncodedSize(n);
  if (cap < need) return -1;
  char* p = out;
  size_t onLine = 0;
  auto put = [&](char c) {
    *p++ = c;
    if (++onLine == kBase64LineChars) {
      *p++ = '\r';
      *p++ = '\n';
      onLine = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  if (size_t rest = n - i; rest > 0) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return static_cast<long>(p - out);
}

}  // namespace kx::mailer
