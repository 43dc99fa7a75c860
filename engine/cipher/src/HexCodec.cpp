/*
 * Converts bytes to upper-case hex text and back. Encoding is all-or-nothing and always terminates
 * its output. Decoding is lenient: it reads pair by pair and stops at a terminator, at the given
 * length or at the output capacity, whichever comes first.
 */
#include "cipher/HexCodec.h"

#include <climits>

namespace kx::cipher {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The digit's value, or -1 for anything that is not "0"-"9" or "A"-"F".
inline int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int HexEncode(const uint8_t* in, size_t n, char* out, size_t outCap) {
  if (out == nullptr || (in == nullptr && n != 0)) return -1;
  // The 2n result must fit the int return, and the terminator needs one more char.
  if (n > (INT_MAX - 1) / 2 || outCap < 2 * n + 1) return -1;
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0x0F];
  }
  out[2 * n] = '\0';
  return static_cast<int>(2 * n);
}

int HexDecode(const char* hex, size_t hexLen, uint8_t* out, size_t outCap) {
  // An odd trailing digit is dropped: hexLen 3 gives one pair.
  size_t pairs = hexLen / 2 < outCap ? hexLen / 2 : outCap;
  if (pairs == 0) return 0;
  if (hex == nullptr || out == nullptr) return -1;
  if (pairs > INT_MAX) pairs = INT_MAX;
  for (size_t i = 0; i < pairs; ++i) {
    const char hi = hex[2 * i];
    if (hi == '\0') return static_cast<int>(i);
    const int h = DigitValue(hi);
    // A non-digit high char makes the byte zero, and its partner is not read.
    if (h < 0) {
      out[i] = 0;
      continue;
    }
    const char lo = hex[2 * i + 1];
    const int l = DigitValue(lo);
    // A non-digit low char leaves the high digit alone as the value: "1G" gives 0x01.
    out[i] = static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
    // A terminator as the low char ends the text after this byte.
    if (lo == '\0') return static_cast<int>(i + 1);
  }
  return static_cast<int>(pairs);
}

}  // namespace kx::cipher
