/*
 * Fetches a small text body with libcurl under caps on URL length, body size, redirects and time,
 * and maps curl and HTTP outcomes onto FetchResult. Global curl setup runs once per process, while
 * each call owns its easy handle through a scope guard and collects the body into a Sink via the
 * write callback. After the transfer it checks size first, then curl's code, then the HTTP status.
 * CopyTextToBuffer is a separate step that hands such text to a fixed C buffer.
 */
#include "HttpText.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "platform/Encoding.h"

namespace kx::desk {

namespace {

// call_once runs the global init at most once, even across threads; a failure is remembered, so
// later calls fail too without retrying.
bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct Sink {
  std::string body;
  size_t cap;
  bool tooLarge = false;
};

// Reaching the cap exactly counts as too large, so the kept body is always below maxBody: with
// 102400, a 102400-byte body is refused. Returning 0 makes curl stop with a write error.
size_t OnBody(char* data, size_t one, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t bytes = one * n;
  if (s->body.size() + bytes >= s->cap) {
    s->tooLarge = true;
    return 0;  // aborts the transfer
  }
  s->body.append(data, bytes);
  return bytes;
}

// Frees the handle on every return path; a failed init leaves h null, which the caller checks.
struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

FetchResult FetchText(const char* url, const FetchOptions& opt, std::string* text, long* status) {
  if (status) *status = 0;
  if (text) text->clear();
  if (!url || !text) return FetchResult::kBadUrl;
  // strnlen reads at most maxUrl+1 bytes, so an overlong string is not scanned to its end.
  size_t len = strnlen(url, opt.maxUrl + 1);
  if (len == 0 || len > opt.maxUrl) return FetchResult::kBadUrl;
  if (!GlobalInit()) return FetchResult::kInit;
  EasyHandle e;
  if (!e.h) return FetchResult::kInit;
  Sink sink{{}, opt.maxBody};
  curl_easy_setopt(e.h, CURLOPT_URL, url);
  // Only http and https are allowed, for the first request and for every redirect target.
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.h, CURLOPT_USERAGENT, "Agent");
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, opt.maxRedirects);
  // Keeps curl from using signals for its timeouts, which matters when called off the main thread.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, opt.connectTimeoutMs);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, opt.totalTimeoutMs);
  // A declared length over the cap fails before any body is read.
  curl_easy_setopt(e.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.maxBody - 1));
  // An empty proxy string turns off every proxy, including those named in the environment.
  if (!opt.systemProxy) curl_easy_setopt(e.h, CURLOPT_PROXY, "");
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(e.h);
  long code = 0;
  // Read even on failure, so the caller can see e.g. a 404 or the last response code before an
  // error.
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &code);
  if (status) *status = code;
  // Size is checked before rc because an aborted write shows up as a write error, which would
  // otherwise map to kTransport.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return FetchResult::kTooLarge;
  switch (rc) {
    case CURLE_OK: break;
    case CURLE_OPERATION_TIMEDOUT: return FetchResult::kTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return FetchResult::kBadUrl;
    default: return FetchResult::kTransport;
  }
  // Only exactly 200 counts; e.g. 204 or 206 gives kHttpStatus.
  if (code != 200) return FetchResult::kHttpStatus;
  size_t nul = sink.body.find('\0');
  if (nul != std::string::npos) sink.body.resize(nul);
  *text = std::move(sink.body);
  return FetchResult::kOk;
}

void CopyTextToBuffer(std::string_view text, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Zeroed first, so the copy is always terminated and the rest of the buffer holds no old bytes.
  std::memset(buffer, 0, static_cast<size_t>(size));
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // The cut is at most size-1 bytes and never ends halfway through a two-byte character.
  size_t n = platform::GbkSafeCut(text, static_cast<size_t>(size) - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
}

}  // namespace kx::desk
