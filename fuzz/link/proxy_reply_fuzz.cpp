// Proxy replies: every parser on the raw bytes, then the whole tunnel exchange against a
// peer that answers with these bytes and closes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/BrokenPipe.h"
#include "tunnel/ProxySocket.h"

using namespace kx::tunnel;

static void Check(bool c) {
  if (!c) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* p = data + 1;
  size_t n = size - 1;
  int m = 0;
  size_t need = 0;
  int status = 0;
  (void)ParseSocks4Reply(p, n);
  (void)ParseSocks5Method(p, n, data[0] & 1, &m);
  (void)ParseSocks5AuthStatus(p, n);
  Reply r = ParseSocks5ConnectReply(p, n, &need);
  if (r == Reply::kGranted) Check(need <= n);
  r = ParseHttpConnectReply(p, n, &need, &status);
  if (r == Reply::kGranted || r == Reply::kRefused) Check(need <= n && need <= kHttpReplyCap);

  if (n > 60000) return 0;  // must fit the socket buffer in one write
  platform::IgnoreBrokenPipeSignal();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int buf = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  if (n) Check(write(sv[1], p, n) == static_cast<ssize_t>(n));
  shutdown(sv[1], SHUT_WR);
  CProxySocket s;
  s.SetProxy(1 + data[0] % 4, "127.0.0.1", 1080, (data[0] >> 2) & 1, "user", "password");
  s.SetTunnelTimeoutMs(50);
  TunnelTarget t;
  t.name = "trade.example";
  t.addr = (data[0] >> 3) & 1 ? 0x0100007f : 0;
  t.port = 443;
  std::string why;
  int res = s.OpenTunnel(sv[0], t, &why);
  Check(res <= 0 && (res == kTunnelOk || !why.empty()));
  close(sv[0]);
  close(sv[1]);
  return 0;
}
