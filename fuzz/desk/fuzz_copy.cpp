// Response bodies cut into caller buffers of every size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "HttpText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int bufSize = static_cast<int>(data[0] | (data[1] << 8)) % 600 - 50;  // includes sizes <= 0
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  if (bufSize <= 0) {
    kx::desk::CopyTextToBuffer(body, nullptr, bufSize);
    return 0;
  }
  std::vector<char> buf(static_cast<size_t>(bufSize), '#');  // exact size: ASan sees any overrun
  kx::desk::CopyTextToBuffer(body, buf.data(), bufSize);
  size_t n = strnlen(buf.data(), buf.size());
  if (n == buf.size()) std::abort();  // always NUL-terminated
  for (size_t i = n; i < buf.size(); ++i)
    if (buf[i] != '\0') std::abort();
  if (std::memcmp(buf.data(), body.data(), n) != 0) std::abort();
  // Never ends in the first half of a character that was cut.
  if (n < body.size() && body[n] != '\0') {
    size_t i = 0;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      i += (c >= 0x81 && c <= 0xFE && i + 1 < body.size()) ? 2 : 1;
    }
    if (i != n) std::abort();
  }
  return 0;
}
