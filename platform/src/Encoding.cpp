/*
 * Converts between GBK and UTF-8 with iconv, replacing bad input bytes, and finds cut points that
 * never split a two-byte GBK character.
 */
#include "platform/Encoding.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

static std::string Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  // When iconv cannot convert between the two encodings, the input comes back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.resize(in.size() * 4 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with 4x room, but never loop
    // Invalid or incomplete input: one '?' for the offending byte, then go on.
    ++src;
    --srcLeft;
    if (dstLeft == 0) break;
    *dst++ = '?';
    --dstLeft;
  }
  // Shrinks the output to the bytes actually written.
  out.resize(out.size() - dstLeft);
  iconv_close(cd);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk); }
std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8); }

size_t GbkSafeCut(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t i = 0;
  while (i < max) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte from 0x81 to 0xFE starts a two-byte character unless it is the last byte. With
    // "a\x81\x40b" and max 2, 'a' fits, the pair would end at 3, so the cut is 1.
    size_t w = (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
    if (i + w > max) break;
    i += w;
  }
  return i;
}

}  // namespace platform
