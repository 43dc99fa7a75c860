/*
 * Parses SOH-separated tag=value fields of login frames: finds a tag's value, picks the wait for
 * the answer, turns a refusal code into the caller's result and appends client fields to the login
 * body.
 */
#include "LoginRules.h"

#include <climits>

#include "link/LinkManager.h"

namespace kx::link {

std::string_view FieldValue(std::string_view fields, std::string_view tag, bool* found) {
  if (found) *found = false;
  size_t pos = 0;
  while (pos < fields.size()) {
    size_t end = fields.find('\x01', pos);
    if (end == std::string_view::npos) end = fields.size();
    std::string_view f = fields.substr(pos, end - pos);
    size_t eq = f.find('=');
    // The tag must equal the text before the first '=' exactly, so "1090" never matches "10901"; a
    // field with no '=' is passed over.
    if (eq != std::string_view::npos && f.substr(0, eq) == tag) {
      if (found) *found = true;
      return f.substr(eq + 1);
    }
    pos = end + 1;
  }
  return {};
}

int LoginWaitSeconds(std::string_view body) {
  std::string_view v = FieldValue(body, "10444");
  return (!v.empty() && (v[0] == '1' || v[0] == '2')) ? 20 : 10;
}

int RefusalCode(std::string_view v, bool present) {
  if (!present || v.empty()) return kLoginRefused;
  size_t i = 0;
  bool neg = false;
  if (v[0] == '-') { neg = true; i = 1; }
  if (i >= v.size()) return kLoginRefused;
  long long n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') break;
    n = n * 10 + (v[i] - '0');
    // Checked after each digit, so "-2147483648" reaches 2147483648 at its last digit and gives
    // kLoginRefused.
    if (n > static_cast<long long>(INT_MAX)) return kLoginRefused;
  }
  // Only a value with no leading digit is refused here; trailing non-digits are ignored, so
  // "-12ab" gives -12.
  if (i == (neg ? 1u : 0u)) return kLoginRefused;
  int code = static_cast<int>(neg ? -n : n);
  if (code >= 0 || code == -2) return kLoginRefused;
  return code;
}

void ExtendLoginBody(std::string* body, int heartbeat, const std::string& ipv4, const std::string& mac,
                     size_t limit) {
  const std::string fields[] = {"108=" + std::to_string(heartbeat) + "\x01", "10315=" + ipv4 + "\x01",
                                "10359=" + mac + "\x01"};
  // Each field is tested on its own, so a long address can be left out while the MAC after it
  // still fits.
  for (const std::string& f : fields)
    if (body->size() + f.size() <= limit) *body += f;
}

}  // namespace kx::link
