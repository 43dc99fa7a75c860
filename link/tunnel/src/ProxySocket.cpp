/*
 * Opens the TCP connection a link uses, either straight to the server or to a proxy followed by
 * that proxy's handshake. Connect checks the port and target, resolves the name when it can,
 * connects to the proxy and hands the socket to OpenTunnel, which dispatches on the configured
 * type to Socks4, Socks5 or Http. Those send requests through SendRequest, read replies with
 * ReadExact and turn the parsers' verdicts into TunnelResult codes through FromReply. Settings and
 * time-outs are read at each Connect, and the optional cancel flag is polled in every wait.
 */
#include "tunnel/ProxySocket.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/HostLookup.h"

namespace kx::tunnel {
namespace {

// Every failure path reports through here, so callers may pass null for why.
void Say(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// Longest single wait while a cancel flag is set, which bounds how late a cancel is noticed.
constexpr uint32_t kCancelSliceMs = 50;

bool Cancelled(const std::atomic<bool>* cancel, std::string* why) {
  if (!cancel || !cancel->load()) return false;
  Say(why, "cancelled");
  return true;
}

// Reads exactly n bytes into buf before the deadline, in short slices while a cancel flag is
// watched.
int ReadExact(int fd, uint8_t* buf, size_t n, uint64_t deadline, std::string* why,
              const std::atomic<bool>* cancel) {
  // Partial reads advance buf and shrink n, and a receive time-out loops back to the cancel and
  // deadline checks. Without a cancel flag each wait runs to the deadline in one piece.
  while (n > 0) {
    if (Cancelled(cancel, why)) return kTunnelCancelled;
    uint64_t now = platform::TickCount();
    if (now >= deadline) { Say(why, "proxy reply timed out"); return kTunnelTimeout; }
    uint32_t left = static_cast<uint32_t>(deadline - now);
    size_t got = 0;
    switch (platform::RecvSome(fd, buf, n, cancel && left > kCancelSliceMs ? kCancelSliceMs : left, &got)) {
      case platform::IoResult::Ok: buf += got; n -= got; break;
      case platform::IoResult::Timeout: break;  // the deadline is checked above
      case platform::IoResult::Closed: Say(why, "proxy closed the connection"); return kTunnelClosed;
      default: Say(why, "proxy read failed"); return kTunnelClosed;
    }
  }
  return kTunnelOk;
}

// A kIncomplete reaching here would be reported as malformed.
int FromReply(Reply r, const char* what, std::string* why) {
  switch (r) {
    case Reply::kGranted: return kTunnelOk;
    case Reply::kRefused: Say(why, std::string(what) + " refused"); return kTunnelRefused;
    default: Say(why, std::string(what) + " malformed"); return kTunnelMalformed;
  }
}

}  // namespace

const char* TunnelResultText(int r) {
  switch (r) {
    case kTunnelOk: return "ok";
    case kTunnelConnectFailed: return "connect failed";
    case kTunnelBadTarget: return "bad target";
    case kTunnelSendFailed: return "send failed";
    case kTunnelTimeout: return "proxy timed out";
    case kTunnelRefused: return "proxy refused";
    case kTunnelMalformed: return "malformed proxy reply";
    case kTunnelClosed: return "proxy closed";
    case kTunnelCancelled: return "cancelled";
    default: return "unknown";
  }
}

void CProxySocket::SetProxy(int type, const std::string& host, int port, bool useAuth, const std::string& user,
                            const std::string& password) {
  // Unknown type numbers fall back to a direct connection; without useAuth the stored credentials
  // are emptied, so earlier ones are not sent.
  proxyType_ = (type >= kProxySocks4 && type <= kProxyHttp) ? type : kProxyNone;
  proxyHost_ = host;
  proxyPort_ = port;
  useAuth_ = useAuth;
  user_ = useAuth ? user : std::string();
  password_ = useAuth ? password : std::string();
}

int CProxySocket::Connect(const std::string& host, int port, platform::Socket* out, std::string* why) {
  *out = platform::Socket();
  if (port <= 0 || port > 65535) { Say(why, "bad port"); return kTunnelBadTarget; }
  if (proxyType_ == kProxyNone) {
    std::string err;
    *out = platform::ConnectTcp(host, static_cast<uint16_t>(port), connectTimeoutMs_, &err, cancel_);
    if (!out->valid()) { Say(why, "connect " + host + ": " + err); return kTunnelConnectFailed; }
    return kTunnelOk;
  }
  TunnelTarget t;
  t.name = host;
  t.port = static_cast<uint16_t>(port);
  // A dotted address needs no lookup; a name goes to the test resolver when one is set, else to
  // the system. An unresolved name keeps addr 0, which makes the SOCKS4A and SOCKS5 builders send
  // the name for the proxy to resolve.
  bool known = platform::ParseDottedIPv4(host, &t.addr) ||
               (resolver_ ? resolver_(host, &t.addr) : platform::LookupIPv4(host, &t.addr));
  if (!known) t.addr = 0;
  if (t.addr == 0 && proxyType_ == kProxySocks4) {
    Say(why, "SOCKS4 needs an address and " + host + " does not resolve");
    return kTunnelBadTarget;
  }
  if (proxyPort_ <= 0 || proxyPort_ > 65535) { Say(why, "bad proxy port"); return kTunnelBadTarget; }
  // Requests that cannot be formed fail before anything is sent.
  if (proxyType_ == kProxySocks5 && ((useAuth_ && (user_.size() > 255 || password_.size() > 255)) ||
                                     (t.addr == 0 && t.name.size() > 255))) {
    Say(why, "SOCKS5 name or credentials longer than 255 bytes");
    return kTunnelBadTarget;
  }
  std::string err;
  platform::Socket s =
      platform::ConnectTcp(proxyHost_, static_cast<uint16_t>(proxyPort_), connectTimeoutMs_, &err, cancel_);
  if (!s.valid()) { Say(why, "connect proxy " + proxyHost_ + ": " + err); return kTunnelConnectFailed; }
  // Only a successful tunnel hands the socket to the caller.
  int r = OpenTunnel(s.fd(), t, why);
  if (r != kTunnelOk) return r;  // s closes on return
  *out = std::move(s);
  return kTunnelOk;
}

int CProxySocket::OpenTunnel(int fd, const TunnelTarget& t, std::string* why) {
  switch (proxyType_) {
    case kProxySocks4: return Socks4(fd, t, false, why);
    case kProxySocks4a: return Socks4(fd, t, true, why);
    case kProxySocks5: return Socks5(fd, t, why);
    case kProxyHttp: return Http(fd, t, why);
    default: return kTunnelOk;
  }
}

int CProxySocket::SendRequest(int fd, const std::string& req, std::string* why) {
  // In slices, like the reads: a proxy that stops reading never holds the owner past a cancel.
  const uint64_t deadline = platform::TickCount() + tunnelTimeoutMs_;
  size_t sent = 0;
  while (sent < req.size()) {
    if (Cancelled(cancel_, why)) return kTunnelCancelled;
    uint64_t now = platform::TickCount();
    if (now >= deadline) break;
    uint32_t left = static_cast<uint32_t>(deadline - now);
    // A wait that ends without the socket becoming writable, or a would-block send, loops back to
    // the cancel and deadline checks.
    if (!platform::WaitWritable(fd, cancel_ && left > kCancelSliceMs ? kCancelSliceMs : left)) continue;
    long n = platform::SendNow(fd, req.data() + sent, req.size() - sent);
    if (n == platform::kWouldBlock) continue;
    if (n < 0) break;
    sent += static_cast<size_t>(n);
  }
  // Running out of time and a send error both end as kTunnelSendFailed, not kTunnelTimeout.
  if (sent == req.size()) return kTunnelOk;
  Say(why, "proxy request could not be sent");
  return kTunnelSendFailed;
}

int CProxySocket::Socks4(int fd, const TunnelTarget& t, bool allowName, std::string* why) {
  std::string req;
  bool ok = allowName ? BuildSocks4aRequest(t, &req) : BuildSocks4Request(t, &req);
  if (!ok) { Say(why, "target cannot be sent to a SOCKS4 proxy"); return kTunnelBadTarget; }
  if (int r = SendRequest(fd, req, why)) return r;
  uint8_t rep[kSocks4ReplySize];
  // The reply deadline starts once the request is sent, so sending and reading each get the full
  // tunnel time-out.
  uint64_t deadline = platform::TickCount() + tunnelTimeoutMs_;
  if (int r = ReadExact(fd, rep, sizeof rep, deadline, why, cancel_)) return r;
  return FromReply(ParseSocks4Reply(rep, sizeof rep), "SOCKS4 reply", why);
}

int CProxySocket::Socks5(int fd, const TunnelTarget& t, std::string* why) {
  // Both requests that depend on settings are built before any byte is sent; OpenTunnel can be
  // called without Connect's checks, so the limits are enforced here too.
  bool creds = useAuth_;
  std::string auth;
  if (creds && !BuildSocks5Auth(user_, password_, &auth)) {
    Say(why, "SOCKS5 user name or password longer than 255 bytes");
    return kTunnelBadTarget;
  }
  std::string conn;
  if (!BuildSocks5Connect(t, &conn)) { Say(why, "SOCKS5 target name longer than 255 bytes"); return kTunnelBadTarget; }
  std::string greet;
  BuildSocks5Greeting(creds, &greet);
  if (int r = SendRequest(fd, greet, why)) return r;
  uint64_t deadline = platform::TickCount() + tunnelTimeoutMs_;
  uint8_t m[2];
  if (int r = ReadExact(fd, m, 2, deadline, why, cancel_)) return r;
  int method = -1;
  if (int r = FromReply(ParseSocks5Method(m, 2, creds, &method), "SOCKS5 method", why)) return r;
  // The login step runs only when the proxy chose user/password; a choice of 00 goes straight to
  // the connect request.
  if (method == 0x02) {
    if (int r = SendRequest(fd, auth, why)) return r;
    deadline = platform::TickCount() + tunnelTimeoutMs_;
    uint8_t a[2];
    if (int r = ReadExact(fd, a, 2, deadline, why, cancel_)) return r;
    if (int r = FromReply(ParseSocks5AuthStatus(a, 2), "SOCKS5 login", why)) return r;
  }
  if (int r = SendRequest(fd, conn, why)) return r;
  deadline = platform::TickCount() + tunnelTimeoutMs_;
  // Room for the longest reply: a 255-byte name gives 4 + 1 + 255 + 2 = 262 bytes, while IPv6
  // needs 22.
  uint8_t rep[4 + 1 + 255 + 2];
  size_t need = 5;
  // The first five bytes settle version, status and address type, and the rest is read only for a
  // status of 00. Example: an IPv4 reply reports need 10, so five more bytes are read and the
  // reply parsed again.
  if (int r = ReadExact(fd, rep, 5, deadline, why, cancel_)) return r;
  Reply pr = ParseSocks5ConnectReply(rep, 5, &need);
  if (pr == Reply::kIncomplete) {
    if (int r = ReadExact(fd, rep + 5, need - 5, deadline, why, cancel_)) return r;
    pr = ParseSocks5ConnectReply(rep, need, &need);
  }
  return FromReply(pr, "SOCKS5 connect", why);
}

int CProxySocket::Http(int fd, const TunnelTarget& t, std::string* why) {
  std::string req;
  if (!BuildHttpConnect(t, useAuth_, user_, password_, &req)) {
    Say(why, "target or credentials cannot be sent to an HTTP proxy");
    return kTunnelBadTarget;
  }
  if (int r = SendRequest(fd, req, why)) return r;
  uint64_t deadline = platform::TickCount() + tunnelTimeoutMs_;
  // One byte at a time up to the blank line: anything after it is the server's and stays in
  // the socket for the SSL handshake.
  std::string rep;
  rep.reserve(256);
  for (;;) {
    uint8_t c;
    if (int r = ReadExact(fd, &c, 1, deadline, why, cancel_)) return r;
    rep.push_back(static_cast<char>(c));
    size_t need = 0;
    int status = 0;
    Reply pr = ParseHttpConnectReply(reinterpret_cast<const uint8_t*>(rep.data()), rep.size(), &need, &status);
    // Re-parsing after every byte stays bounded: the parser reports malformed once kHttpReplyCap
    // bytes arrive without a blank line.
    if (pr == Reply::kIncomplete) continue;
    if (pr == Reply::kRefused) {
      // A refusal reports the proxy's status code instead of FromReply's generic text.
      Say(why, "HTTP proxy answered status " + std::to_string(status));
      return kTunnelRefused;
    }
    return FromReply(pr, "HTTP proxy reply", why);
  }
}

}  // namespace kx::tunnel
