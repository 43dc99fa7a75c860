// The request head of the status endpoint's HTTP/1.x: the request line and headers up to the
// empty line. Only the method and the path are used; the rest is skipped.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::relay {

// A request head longer than this is refused.
inline constexpr size_t kStatusRequestMax = 8192;

struct StatusRequest {
  enum Result { kIncomplete, kComplete, kInvalid };
  std::string method;
  std::string path;  // without a query ("/metrics?x" is "/metrics")
};

// Reads the bytes received so far. kIncomplete until the empty line that ends the head arrives
// (CR LF or LF line ends); kInvalid for a malformed request line, bytes outside printable ASCII
// in it, a version other than HTTP/1.x, or a head longer than kStatusRequestMax.
StatusRequest::Result ParseStatusRequest(std::string_view bytes, StatusRequest* out);

}  // namespace kx::relay
