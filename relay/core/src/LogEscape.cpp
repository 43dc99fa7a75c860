/*
 * Appends raw to out in a one-line readable form. Bytes from 0x20 up, except 0x7f, pass unchanged;
 * 0x01 becomes '|'; CR, LF and NUL become backslash escapes; any other byte becomes \xHH, so 0x1B
 * gives \x1B.
 */
#include "relay/LogEscape.h"

namespace kx::relay {

void AppendForLog(std::string& out, std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + raw.size());
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(ch);
    } else if (c == 0x01) {
      out.push_back('|');
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == 0) {
      out.append("\\0");
    } else {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

}  // namespace kx::relay
