// Fetching a short text over HTTP with bounded size and time.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::desk {

enum class FetchResult {
  kOk = 0,
  kBadUrl = -1,         // null, empty, over-long or not http/https
  kTransport = -2,      // could not resolve, connect, or the connection broke
  kTimeout = -3,
  kHttpStatus = -4,     // the final answer was not 200
  kTooLarge = -5,       // body of maxBody bytes or more
  kInit = -6,
};

struct FetchOptions {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 15000;
  bool systemProxy = true;  // the user's configured proxy (http_proxy, https_proxy, no_proxy)
  size_t maxUrl = 255;
  size_t maxBody = 102400;  // a body of this size or more is refused
  long maxRedirects = 5;
};

// Fetches url; on kOk *text holds the body up to its first NUL. *status gets the last HTTP
// status seen (0 when none). Safe to call from any thread.
FetchResult FetchText(const char* url, const FetchOptions& opt, std::string* text, long* status = nullptr);

// Zeroes buffer over size bytes and copies at most size-1 bytes of text, cut so that no GBK
// pair is split. Nothing happens for a null buffer or size <= 0.
void CopyTextToBuffer(std::string_view text, char* buffer, int size);

}  // namespace kx::desk
