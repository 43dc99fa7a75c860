// CProxySocket: opens a TCP connection to a server, directly or through a SOCKS4, SOCKS4A,
// SOCKS5 or HTTP CONNECT proxy. Shared by the trade links and the quote channel.
//
// Every wait is bounded: connecting by the connect time-out, every request by the tunnel
// time-out, and every reply is read by its exact length (or up to the blank line for HTTP)
// against one deadline, so a reply split across segments, one followed by the server's first
// bytes, a proxy that never answers and a proxy that answers garbage all end in a clear result.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Socket.h"
#include "tunnel/ProxyMessages.h"

namespace kx::tunnel {

// Results of Connect; all failures are negative.
enum TunnelResult : int {
  kTunnelOk = 0,
  kTunnelConnectFailed = -1,  // the server or the proxy could not be reached
  kTunnelBadTarget = -2,      // target cannot be expressed (SOCKS4 name unresolved, name/credential too long)
  kTunnelSendFailed = -3,     // a request could not be sent in time
  kTunnelTimeout = -4,        // the proxy did not answer in time
  kTunnelRefused = -5,        // the proxy answered with a refusal
  kTunnelMalformed = -6,      // the proxy answered with bytes that are not a reply of its kind
  kTunnelClosed = -7,         // the proxy closed the connection during the exchange
  kTunnelCancelled = -8,      // the owner asked to stop (the cancel flag turned true)
};

const char* TunnelResultText(int result);

class CProxySocket {
 public:
  // Proxy type (ProxyType numbers; anything else means none), proxy host and port, and when
  // useAuth is set the user name and password used by SOCKS5 and HTTP. Takes effect at the
  // next Connect.
  void SetProxy(int type, const std::string& host, int port, bool useAuth, const std::string& user,
                const std::string& password);
  int proxyType() const { return proxyType_; }

  void SetConnectTimeoutMs(uint32_t ms) { connectTimeoutMs_ = ms; }
  // Replaces the system's host lookup for the target name (tests use it to play a client
  // that cannot resolve a name the proxy can). Null restores the system's lookup.
  using Resolver = bool (*)(const std::string& host, uint32_t* addrNetOrder);
  void SetTargetResolver(Resolver r) { resolver_ = r; }
  void SetTunnelTimeoutMs(uint32_t ms) { tunnelTimeoutMs_ = ms; }
  // Every wait of Connect watches this flag (when given) and gives up within about 50 ms of
  // it turning true. The flag must outlive the Connect calls.
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  // Connects to host:port (name or dotted address; port in host order). On kTunnelOk *out
  // holds a connected blocking socket positioned just after the proxy's reply. On failure *out
  // is invalid (any socket opened was closed) and *why, when given, gets a short reason.
  int Connect(const std::string& host, int port, platform::Socket* out, std::string* why = nullptr);

  // The exchange on an already connected proxy socket (exposed for tests and fuzzing).
  int OpenTunnel(int fd, const TunnelTarget& target, std::string* why);

 private:
  int Socks4(int fd, const TunnelTarget& t, bool allowName, std::string* why);
  int Socks5(int fd, const TunnelTarget& t, std::string* why);
  int Http(int fd, const TunnelTarget& t, std::string* why);
  int SendRequest(int fd, const std::string& req, std::string* why);

  int proxyType_ = kProxyNone;
  std::string proxyHost_;
  int proxyPort_ = 0;
  bool useAuth_ = false;
  std::string user_;
  std::string password_;
  uint32_t connectTimeoutMs_ = 10000;
  uint32_t tunnelTimeoutMs_ = 20000;
  Resolver resolver_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace kx::tunnel
