// The link reaches the simulated trade server through real, packaged proxies.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "LinkFixture.h"
#include "PeerProcess.h"
#include "tunnel/ProxyMessages.h"

namespace kx::link::testing {
namespace {

using namespace kx::tunnel;

// Fixture that points the link at a real proxy process which each test starts on a free local
// port.
class RealProxyTest : public LinkFixture {
 protected:
  // Sets the proxy afresh and logs in, so one test can try several credentials against the same
  // running proxy. With expect 0 the login must succeed and carry traffic; otherwise Login must
  // return expect.
  void Reach(int type, uint16_t port, bool auth, const std::string& user, const std::string& pw, int expect = 0) {
    link->SetProxy(type, "127.0.0.1", port, auth ? 1 : 0, user.c_str(), pw.c_str());
    // Five seconds per proxy step instead of the default twenty, so a proxy that stops answering
    // fails the test quickly.
    link->proxy().SetTunnelTimeoutMs(5000);
    EXPECT_EQ(Login(), expect);
    if (expect == 0) {
      // Proves the tunnel carries traffic after login: the server must record one message of this
      // kind within 5000 ms.
      ASSERT_EQ(link->Send("10908=1\x01", "11200"), 0);
      EXPECT_TRUE(server->WaitFor("11200", 1, 5000));
    } else {
      // A failed login must not leave the link half open.
      EXPECT_EQ(link->State(), kStateNotConnected);
    }
  }
  TempDir dir;
  PeerProcess peer;
};

// A throw-away local account for the proxy's password check, removed afterwards.
class LocalAccount {
 public:
  // The name is kxl plus the process id modulo 100000. ok_ is true only as root and only when both
  // useradd (no home, no login shell) and chpasswd succeed; the && chain stops at the first
  // failure.
  LocalAccount() : name_("kxl" + std::to_string(::getpid() % 100000)) {
    ok_ = ::geteuid() == 0 && std::system(("useradd -M -s /usr/sbin/nologin " + name_ + " 2>/dev/null").c_str()) == 0 &&
          std::system(("echo '" + name_ + ":Pw-123456' | chpasswd").c_str()) == 0;
  }
  // Deletes the account only if this object created it.
  ~LocalAccount() {
    if (ok_) std::system(("userdel " + name_ + " 2>/dev/null").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool ok_ = false;
};

std::string DanteConfig(const std::string& dir, uint16_t port, const std::string& method) {
  return "logoutput: " + dir + "/danted.log\n"
         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
         "external: 127.0.0.1\n"
         "clientmethod: none\n"
         "socksmethod: " + method + "\n"
         "user.privileged: root\n"
         "user.unprivileged: nobody\n"
         "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n command: connect\n protocol: tcp\n}\n";
}

// One open server answers a SOCKS4 and then a SOCKS5 client.
TEST_F(RealProxyTest, ShouldReachServerThroughDanteSocks4AndSocks5) {
  if (!HaveProgram("/usr/sbin/danted")) GTEST_SKIP() << "danted not installed";
  uint16_t port = FreePort();
  std::string conf = dir.Write("danted.conf", DanteConfig(dir.path(), port, "none"));
  ASSERT_TRUE(peer.Start({"/usr/sbin/danted", "-f", conf}, port));
  Reach(kProxySocks4, port, false, "", "");
  Reach(kProxySocks5, port, false, "", "");
}

TEST_F(RealProxyTest, ShouldReachServerThroughDanteSocks5WithUserNameAndPassword) {
  if (!HaveProgram("/usr/sbin/danted")) GTEST_SKIP() << "danted not installed";
  LocalAccount account;
  // Skips rather than fails without root, since the account must exist before the proxy can check
  // a password.
  if (!account.ok()) GTEST_SKIP() << "needs root to make a throw-away account";
  uint16_t port = FreePort();
  std::string conf = dir.Write("danted.conf", DanteConfig(dir.path(), port, "username"));
  ASSERT_TRUE(peer.Start({"/usr/sbin/danted", "-f", conf}, port));
  Reach(kProxySocks5, port, true, account.name(), "Pw-123456");
  // A refused login step surfaces as kLoginConnectFailed.
  Reach(kProxySocks5, port, true, account.name(), "wrong", kLoginConnectFailed);
}

TEST_F(RealProxyTest, ShouldReachServerThroughMicrosocksWithCredentials) {
  if (!HaveProgram("/usr/bin/microsocks")) GTEST_SKIP() << "microsocks not installed";
  uint16_t port = FreePort();
  ASSERT_TRUE(peer.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "bob", "-P",
                          "s3cret"},
                         port));
  Reach(kProxySocks5, port, true, "bob", "s3cret");
  // Without credentials the greeting offers only no authentication, which this proxy rejects.
  Reach(kProxySocks5, port, false, "", "", kLoginConnectFailed);
}

TEST_F(RealProxyTest, ShouldReachServerThroughTinyproxyWithBasicCredentials) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
  uint16_t port = FreePort();
  std::string conf = dir.Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                                     "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                                     "BasicAuth bob s3cret\nLogFile \"" + dir.path() +
                                                     "/tinyproxy.log\"\nMaxClients 10\n");
  if (::geteuid() == 0) ::chmod(dir.path().c_str(), 0777);  // it may drop to an unprivileged user
  ASSERT_TRUE(peer.Start({"/usr/bin/tinyproxy", "-d", "-c", conf}, port));
  // Right, wrong and missing Basic credentials; only the first may pass.
  Reach(kProxyHttp, port, true, "bob", "s3cret");
  Reach(kProxyHttp, port, true, "bob", "wrong", kLoginConnectFailed);
  Reach(kProxyHttp, port, false, "", "", kLoginConnectFailed);
}

TEST_F(RealProxyTest, ShouldReachServerThroughSquidWithBasicCredentials) {
  if (!HaveProgram("/usr/sbin/squid") || !HaveProgram("/usr/lib/squid/basic_ncsa_auth") ||
      !HaveProgram("/usr/bin/htpasswd"))
    GTEST_SKIP() << "squid or its helpers not installed";
  ::chmod(dir.path().c_str(), 0777);  // squid reads its files as its own user
  std::string pw = dir.path() + "/passwd";
  // htpasswd -c creates the file with a single entry; a non-zero exit stops the test before the
  // proxy starts.
  ASSERT_EQ(std::system(("/usr/bin/htpasswd -b -c " + pw + " bob s3cret 2>/dev/null").c_str()), 0);
  ::chmod(pw.c_str(), 0644);
  uint16_t port = FreePort();
  // Every request must carry valid credentials, nothing is cached, and the pid file and logs stay
  // in the temporary directory.
  std::string conf = dir.Write(
      "squid.conf", "http_port 127.0.0.1:" + std::to_string(port) +
                        "\nauth_param basic program /usr/lib/squid/basic_ncsa_auth " + pw +
                        "\nacl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n"
                        "pid_filename " + dir.path() + "/squid.pid\ncache_log " + dir.path() +
                        "/cache.log\naccess_log none\ncache deny all\nshutdown_lifetime 0 seconds\n"
                        "coredump_dir " + dir.path() + "\n");
  ASSERT_TRUE(peer.Start({"/usr/sbin/squid", "-N", "-f", conf}, port));
  Reach(kProxyHttp, port, true, "bob", "s3cret");
  // Without credentials the proxy answers a non-2xx status, which the link reports as
  // kLoginConnectFailed.
  Reach(kProxyHttp, port, false, "", "", kLoginConnectFailed);
}

}  // namespace
}  // namespace kx::link::testing
