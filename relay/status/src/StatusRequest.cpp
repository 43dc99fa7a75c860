/*
 * Decides whether the bytes received so far hold a complete HTTP/1.0 or 1.1 request head, and only
 * then writes its method and its path, without the query, into out. A head without its closing
 * empty line counts as incomplete until it reaches kStatusRequestMax bytes, and as invalid from
 * then on.
 */
#include "relay/status/StatusRequest.h"

namespace kx::relay {

StatusRequest::Result ParseStatusRequest(std::string_view bytes, StatusRequest* out) {
  // The head ends with an empty line; stop is just past it.
  size_t stop = std::string_view::npos;
  if (const size_t crlf = bytes.find("\n\r\n"); crlf != std::string_view::npos) stop = crlf + 3;
  // A bare "\n\n" ending is taken only when it ends before the CRLF one, so a head that mixes both
  // line endings stops at its first empty line.
  if (const size_t lf = bytes.find("\n\n"); lf != std::string_view::npos && lf + 2 < stop) stop = lf + 2;
  if (stop == std::string_view::npos)
    return bytes.size() >= kStatusRequestMax ? StatusRequest::kInvalid : StatusRequest::kIncomplete;
  if (stop > kStatusRequestMax) return StatusRequest::kInvalid;

  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (char c : line)
    if (c < 0x20 || c > 0x7e) return StatusRequest::kInvalid;
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return StatusRequest::kInvalid;
  const size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return StatusRequest::kInvalid;
  if (line.find(' ', sp2 + 1) != std::string_view::npos) return StatusRequest::kInvalid;
  const std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.0" && version != "HTTP/1.1") return StatusRequest::kInvalid;
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // The target is never empty here, because the second space cannot directly follow the first.
  if (target.front() != '/') return StatusRequest::kInvalid;
  target = target.substr(0, target.find('?'));
  out->method = std::string(line.substr(0, sp1));
  out->path = std::string(target);
  return StatusRequest::kComplete;
}

}  // namespace kx::relay
