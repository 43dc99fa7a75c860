// Requests and replies of the proxy tunnels (SOCKS4, SOCKS4A, SOCKS5 with RFC 1929
// user name/password, HTTP CONNECT with Basic credentials). Pure functions over byte spans:
// no I/O, no allocation beyond the returned request text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::tunnel {

// Proxy type numbers as stored in a link's settings.
enum ProxyType : int { kProxyNone = 0, kProxySocks4 = 1, kProxySocks4a = 2, kProxySocks5 = 3, kProxyHttp = 4 };

// What the tunnel reaches through the proxy.
struct TunnelTarget {
  std::string name;   // host name or dotted address
  uint32_t addr = 0;  // IPv4, network order; 0 when the name did not resolve locally
  uint16_t port = 0;  // host order
};

// Result of parsing a reply that may still be arriving.
enum class Reply {
  kIncomplete,  // more bytes are needed; *need (when given) says how many in total
  kGranted,     // the proxy agreed
  kRefused,     // a well-formed refusal
  kMalformed,   // bytes that no proxy of this kind sends
};

// --- requests ---------------------------------------------------------------------------
// Each returns false (and leaves *out empty) when the request cannot be formed: SOCKS4 without
// a known address, a name or credential that does not fit its one-byte length (over 255 bytes),
// an empty name, or a name/credential containing a NUL or line break where it would break
// the request.
bool BuildSocks4Request(const TunnelTarget& t, std::string* out);   // 9 bytes
bool BuildSocks4aRequest(const TunnelTarget& t, std::string* out);  // 9 bytes, or name + 10
bool BuildSocks5Greeting(bool withCredentials, std::string* out);  // 05 01 00 / 05 02 02 00
bool BuildSocks5Auth(const std::string& user, const std::string& password, std::string* out);
bool BuildSocks5Connect(const TunnelTarget& t, std::string* out);
// CONNECT line and Host with the target name and port; credentials, Basic base64(user ":"
// password), in both an Authorization and a Proxy-Authorization header.
bool BuildHttpConnect(const TunnelTarget& t, bool withCredentials, const std::string& user,
                      const std::string& password, std::string* out);

// --- replies ----------------------------------------------------------------------------
inline constexpr size_t kSocks4ReplySize = 8;
inline constexpr size_t kHttpReplyCap = 8192;  // longest header block accepted

// SOCKS4/4A: exactly 8 bytes; granted when byte 0 is 00 and byte 1 is 5A.
Reply ParseSocks4Reply(const uint8_t* p, size_t n);
// SOCKS5 method choice: 2 bytes, version 05. *method gets byte 1. Granted for 00, and for 02
// when credentials are configured; FF or a method we did not offer is a refusal.
Reply ParseSocks5Method(const uint8_t* p, size_t n, bool haveCredentials, int* method);
// RFC 1929 status: 2 bytes, version 01; granted for status 00.
Reply ParseSocks5AuthStatus(const uint8_t* p, size_t n);
// SOCKS5 connect reply with its bound address: *need gets the whole reply's length once the
// address type is known (10 for IPv4, 7 + name length for a name, 22 for IPv6). Granted for
// status 00 when all of it has arrived; a non-zero status is a refusal.
Reply ParseSocks5ConnectReply(const uint8_t* p, size_t n, size_t* need);
// HTTP status line and headers up to the blank line. *need gets the header block's length
// once the blank line is seen. Granted for a 2xx status of "HTTP/1.0" or "HTTP/1.1"; other
// statuses are refusals (*status gets the code); longer than kHttpReplyCap is malformed.
Reply ParseHttpConnectReply(const uint8_t* p, size_t n, size_t* need, int* status);

}  // namespace kx::tunnel
