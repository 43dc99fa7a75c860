// The quotation and history connections reach the simulated server through real proxies,
// configured as the terminal configures them in "config.ini".
#include "ChannelFixture.h"

namespace kx::channel::testing {
namespace {

using kx::link::testing::FreePort;
using kx::link::testing::HaveProgram;
using kx::link::testing::PeerProcess;

class RealProxyTest : public ChannelFixture {
 protected:
  // Writes the proxy keys into the SYSTEM section, with the type names spelled as the terminal's
  // config spells them. The tunnel timeout is set on the set directly, not through the config.
  void UseProxy(const std::string& type, uint16_t port, bool auth, const std::string& user, const std::string& pw) {
    Set("SYSTEM", "Proxy", "1");
    Set("SYSTEM", "ProxyHost", "127.0.0.1");
    Set("SYSTEM", "ProxyPort", std::to_string(port));
    Set("SYSTEM", "ProxyType", type);
    Set("SYSTEM", "ProxyAuth", auth ? "1" : "0");
    Set("SYSTEM", "ProxyAuthName", user);
    Set("SYSTEM", "ProxyAuthPass", pw);
    net->SetTunnelTimeoutMs(5000);
  }
  // Opens both connections through the proxy, logs in and moves one frame each way.
  void Reach() {
    ASSERT_EQ(OpenAndLogIn(), 0);
    // A quotation frame goes to the server, and a frame the server sends on its connection 0 is
    // expected to arrive on the history link.
    Bytes f = sim::QFrame(77, {1, 2, 3});
    EXPECT_EQ(net->SendFrame(kQuote, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size())), 1);
    EXPECT_TRUE(server.WaitFor(77, 1, 5000));
    server.Send(0, sim::QFrame(78, {4}));
    EXPECT_EQ(Next(kHist), sim::QFrame(78, {4}));
    // Closing at the end lets the same test call UseProxy and Reach again and start with a fresh
    // connection.
    net->CloseChannel(0);
  }
  TempDir peerDir;
  PeerProcess peer;
};

// Dante listens on the given loopback port and asks no authentication of clients or of SOCKS
// requests. It only relays TCP connects to loopback addresses.
std::string DanteConfig(const std::string& dir, uint16_t port) {
  return "logoutput: " + dir + "/danted.log\n"
         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
         "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
         "user.privileged: root\nuser.unprivileged: nobody\n"
         "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n command: connect\n protocol: tcp\n}\n";
}

TEST_F(RealProxyTest, ShouldReachTheServerThroughDanteBySocks4AndSocks5) {
  // Each test is skipped rather than failed when its proxy program is absent.
  if (!HaveProgram("/usr/sbin/danted")) GTEST_SKIP() << "danted not installed";
  uint16_t port = FreePort();
  ASSERT_TRUE(peer.Start({"/usr/sbin/danted", "-f", peerDir.Write("danted.conf", DanteConfig(peerDir.path(), port))}, port));
  // The same Dante process answers both SOCKS versions, so one process serves both reaches.
  UseProxy("Socket4", port, false, "", "");
  Reach();
  UseProxy("Socket5", port, false, "", "");
  Reach();
}

TEST_F(RealProxyTest, ShouldReachTheServerThroughMicrosocksWithCredentials) {
  if (!HaveProgram("/usr/bin/microsocks")) GTEST_SKIP() << "microsocks not installed";
  uint16_t port = FreePort();
  ASSERT_TRUE(peer.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "bob", "-P", "s3cret"},
                         port));
  UseProxy("Socket5", port, true, "bob", "s3cret");
  Reach();
  // A wrong password must make the open fail, and the history link must not be reported as up.
  UseProxy("Socket5", port, true, "bob", "wrong");
  EXPECT_EQ(net->OpenChannel(), 0);
  EXPECT_EQ(net->CheckChannel(1), 0);
}

TEST_F(RealProxyTest, ShouldTakeAnyOtherProxyTypeAsHttpConnectThroughTinyproxy) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
  uint16_t port = FreePort();
  // tinyproxy demands basic credentials and only allows CONNECT to the simulated server's port.
  std::string conf = peerDir.Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                                         "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                                         "BasicAuth bob s3cret\nLogFile \"" + peerDir.path() +
                                                         "/tinyproxy.log\"\nMaxClients 10\nConnectPort " +
                                                         std::to_string(server.port()) + "\n");
  // When running as root, the directory is opened to every user so the log can be written whatever
  // user the proxy runs as.
  if (::geteuid() == 0) ::chmod(peerDir.path().c_str(), 0777);
  ASSERT_TRUE(peer.Start({"/usr/bin/tinyproxy", "-d", "-c", conf}, port));
  UseProxy("Http", port, true, "bob", "s3cret");
  Reach();
  // A type name the terminal does not recognise is taken as HTTP CONNECT. Without credentials, the
  // proxy turns the tunnel down.
  UseProxy("whatever", port, false, "", "");
  EXPECT_EQ(net->OpenChannel(), 0) << "no credentials: refused by the proxy";
}

TEST_F(RealProxyTest, ShouldReachTheServerThroughSquidWithBasicCredentials) {
  if (!HaveProgram("/usr/sbin/squid") || !HaveProgram("/usr/lib/squid/basic_ncsa_auth") ||
      !HaveProgram("/usr/bin/htpasswd"))
    GTEST_SKIP() << "squid or its helpers not installed";
  ::chmod(peerDir.path().c_str(), 0777);
  // htpasswd creates the password file in batch mode. The directory and the file are opened up so
  // that squid and its helper, which may run as another user, can reach them.
  std::string pw = peerDir.path() + "/passwd";
  ASSERT_EQ(std::system(("/usr/bin/htpasswd -b -c " + pw + " bob s3cret 2>/dev/null").c_str()), 0);
  ::chmod(pw.c_str(), 0644);
  uint16_t port = FreePort();
  // Squid requires basic credentials for every request, keeps no cache and stops at once on
  // shutdown. The -N flag keeps it in the foreground under the peer process.
  std::string conf = peerDir.Write(
      "squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\nauth_param basic program /usr/lib/squid/basic_ncsa_auth " +
                        pw + "\nacl authed proxy_auth REQUIRED\nacl SSL_ports port " + std::to_string(server.port()) +
                        "\nhttp_access allow authed\nhttp_access deny all\npid_filename " + peerDir.path() +
                        "/squid.pid\ncache_log " + peerDir.path() + "/cache.log\naccess_log none\ncache deny all\n"
                        "shutdown_lifetime 0 seconds\ncoredump_dir " + peerDir.path() + "\n");
  ASSERT_TRUE(peer.Start({"/usr/sbin/squid", "-N", "-f", conf}, port));
  UseProxy("Http", port, true, "bob", "s3cret");
  Reach();
}

}  // namespace
}  // namespace kx::channel::testing
