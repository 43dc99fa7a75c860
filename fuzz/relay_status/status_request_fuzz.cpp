// Reads the input as a request head received whole and in every growing prefix: a prefix is
// never complete where the whole is incomplete, a complete head gives the same method and path
// once complete, and a path always starts with "/" and holds no query.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/status/StatusRequest.h"

using kx::relay::ParseStatusRequest;
using kx::relay::StatusRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  StatusRequest whole;
  const StatusRequest::Result r = ParseStatusRequest(all, &whole);
  if (r == StatusRequest::kComplete) {
    if (whole.path.empty() || whole.path[0] != '/' || whole.path.find('?') != std::string::npos) std::abort();
    if (whole.method.empty()) std::abort();
  }
  bool sawEnd = false;
  for (size_t cut = 0; cut <= size && cut <= 2 * kx::relay::kStatusRequestMax; ++cut) {
    StatusRequest part;
    const StatusRequest::Result p = ParseStatusRequest(all.substr(0, cut), &part);
    if (p == StatusRequest::kIncomplete) continue;
    // The first prefix that is not incomplete decides, and the whole input agrees with it.
    if (!sawEnd) {
      sawEnd = true;
      if (p != r) std::abort();
      if (p == StatusRequest::kComplete && (part.method != whole.method || part.path != whole.path)) std::abort();
    }
  }
  if (!sawEnd && r != StatusRequest::kIncomplete) std::abort();
  return 0;
}
