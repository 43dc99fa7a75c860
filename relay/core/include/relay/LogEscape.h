// Bytes from a client copied into a log line or a status view: control bytes are made visible
// so a client cannot end a line early and forge the next one. SOH shows as "|", CR, LF and NUL
// as "\r", "\n", "\0", any other control byte as "\xHH"; every other byte (GBK included) is kept.
#pragma once
#include <string>
#include <string_view>

namespace kx::relay {

void AppendForLog(std::string& out, std::string_view raw);
inline std::string EscapeForLog(std::string_view raw) {
  std::string s;
  AppendForLog(s, raw);
  return s;
}

}  // namespace kx::relay
