/*
 * Classifies proxy replies from the bytes received so far, keeping no state between calls. Each
 * parser answers kIncomplete until it has enough bytes to decide, so a caller can feed it a
 * growing buffer. The SOCKS5 connect and HTTP parsers also report through *need how long the whole
 * reply is, which lets the socket code read exactly that much and leave any later bytes unread.
 */
#include <cstring>

#include "tunnel/ProxyMessages.h"

namespace kx::tunnel {

// Only the first eight bytes are looked at; byte 0 is the reply version, which must be zero.
Reply ParseSocks4Reply(const uint8_t* p, size_t n) {
  if (n < kSocks4ReplySize) return Reply::kIncomplete;
  if (p[0] != 0x00) return Reply::kMalformed;
  if (p[1] == 0x5A) return Reply::kGranted;
  // 5B..5D are the defined refusals; anything else is not a SOCKS4 answer.
  return (p[1] >= 0x5B && p[1] <= 0x5D) ? Reply::kRefused : Reply::kMalformed;
}

Reply ParseSocks5Method(const uint8_t* p, size_t n, bool haveCredentials, int* method) {
  if (n < 2) return Reply::kIncomplete;
  // Set before the version check, so the caller sees the chosen method even for a malformed reply.
  if (method) *method = p[1];
  if (p[0] != 0x05) return Reply::kMalformed;
  if (p[1] == 0x00) return Reply::kGranted;
  if (p[1] == 0x02) return haveCredentials ? Reply::kGranted : Reply::kRefused;
  return Reply::kRefused;
}

Reply ParseSocks5AuthStatus(const uint8_t* p, size_t n) {
  if (n < 2) return Reply::kIncomplete;
  // Some servers answer the sub-negotiation with version 05; accept both.
  if (p[0] != 0x01 && p[0] != 0x05) return Reply::kMalformed;
  return p[1] == 0x00 ? Reply::kGranted : Reply::kRefused;
}

Reply ParseSocks5ConnectReply(const uint8_t* p, size_t n, size_t* need) {
  *need = 5;
  if (n < 2) return Reply::kIncomplete;
  if (p[0] != 0x05) return Reply::kMalformed;
  if (n < 5) return Reply::kIncomplete;
  if (p[2] != 0x00) return Reply::kMalformed;
  switch (p[3]) {
    // Example: an IPv4 bound address gives 10 bytes in all; a name of 11 bytes gives 4 + 1 + 11 +
    // 2 = 18.
    case 0x01: *need = 4 + 4 + 2; break;
    case 0x03: *need = 4 + 1 + static_cast<size_t>(p[4]) + 2; break;
    case 0x04: *need = 4 + 16 + 2; break;
    default: return Reply::kMalformed;
  }
  if (p[1] != 0x00) return Reply::kRefused;  // refusal known from byte 1 already
  return n < *need ? Reply::kIncomplete : Reply::kGranted;
}

Reply ParseHttpConnectReply(const uint8_t* p, size_t n, size_t* need, int* status) {
  *need = 0;
  if (status) *status = 0;
  // Status line first, checked as soon as it can be, so garbage fails without a wait.
  static const char kPrefix[] = "HTTP/1.";
  // Compares only as much of the prefix as has arrived, so "HTT" stays incomplete while "HTX"
  // fails at once.
  size_t pre = n < 7 ? n : 7;
  if (std::memcmp(p, kPrefix, pre) != 0) return Reply::kMalformed;
  if (n >= 8 && p[7] != '0' && p[7] != '1') return Reply::kMalformed;
  if (n >= 9 && p[8] != ' ') return Reply::kMalformed;
  for (size_t i = 9; i < 12 && i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return Reply::kMalformed;
  size_t limit = n < kHttpReplyCap ? n : kHttpReplyCap;
  size_t end = 0;
  // Scans for CR LF CR LF, and end becomes the index just past it. For "HTTP/1.0 200\r\n\r\n" end
  // is 16, the shortest block accepted.
  for (size_t i = 3; i < limit; ++i) {
    if (p[i - 3] == '\r' && p[i - 2] == '\n' && p[i - 1] == '\r' && p[i] == '\n') { end = i + 1; break; }
  }
  if (end == 0) return n >= kHttpReplyCap ? Reply::kMalformed : Reply::kIncomplete;
  if (end < 16) return Reply::kMalformed;  // "HTTP/1.x NNN\r\n\r\n" at the least
  if (p[12] != ' ' && p[12] != '\r') return Reply::kMalformed;
  int code = (p[9] - '0') * 100 + (p[10] - '0') * 10 + (p[11] - '0');
  if (status) *status = code;
  *need = end;
  return code >= 200 && code < 300 ? Reply::kGranted : Reply::kRefused;
}

}  // namespace kx::tunnel
