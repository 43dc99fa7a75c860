// Texts from records, files and the host, read within their field width and cut without
// splitting a GBK character.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace kx::engine {

// The text of a fixed character field: up to its first NUL, never past the field.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  return std::string_view(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : N);
}

// A NUL-terminated text from the host, read at most max bytes (null gives empty).
inline std::string_view HostText(const char* s, size_t max) {
  if (!s) return {};
  const void* nul = std::memchr(s, '\0', max);
  return std::string_view(s, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : max);
}

// The longest prefix of at most max bytes that ends on a character boundary (a GBK lead byte
// 0x81-0xFE and the byte after it form one character).
inline size_t GbkCut(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t i = 0;
  while (i < max) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t w = (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
    if (i + w > max) break;
    i += w;
  }
  return i;
}

// Copies s into dst[cap] cut to cap - 1 bytes on a character boundary, NUL-terminated, the rest
// of the field zeroed. Returns the bytes copied.
inline size_t CopyField(char* dst, size_t cap, std::string_view s) {
  if (cap == 0) return 0;
  const size_t n = GbkCut(s, cap - 1);
  if (n) std::memcpy(dst, s.data(), n);  // an empty view may carry no data pointer
  std::memset(dst + n, 0, cap - n);
  return n;
}
template <size_t N>
size_t CopyField(char (&dst)[N], std::string_view s) {
  return CopyField(dst, N, s);
}

// printf into a string of at most 2,047 bytes (longer results are cut).
inline std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

inline std::string Cut(std::string_view s, size_t max) { return std::string(s.substr(0, GbkCut(s, max))); }

}  // namespace kx::engine
