// The tunnels against the scripted proxy: exact request bytes, replies split or followed by
// the server's bytes, refusals, garbage and silence.
#include <gtest/gtest.h>

#include <string>

#include "LinkFixture.h"
#include "sim/ScriptedProxy.h"
#include "tunnel/ProxySocket.h"

namespace kx::link::testing {
namespace {

using kx::sim::ScriptedProxy;
using namespace kx::tunnel;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class ProxyTunnelTest : public LinkFixture {
 protected:
  void UseProxy(int type, bool auth = false) {
    std::string err;
    ASSERT_TRUE(proxy.Start(&err)) << err;
    link->SetProxy(type, "127.0.0.1", proxy.port(), auth ? 1 : 0, "bob", "pw");
    link->proxy().SetTunnelTimeoutMs(1500);
  }
  std::string PortBytes() { return B({server->port() >> 8, server->port() & 0xFF}); }
  ScriptedProxy proxy;
};

bool ResolveNothing(const std::string&, uint32_t*) { return false; }

TEST_F(ProxyTunnelTest, ShouldSendSocks4aNameWhenTargetDoesNotResolveLocally) {
  proxy.Read(8).ReadUntilNul().ReadUntilNul().ConnectSocks4aTarget().Write(B({0, 0x5A, 0, 0, 0, 0, 0, 0})).Pipe();
  UseProxy(kProxySocks4a);
  link->proxy().SetTargetResolver(&ResolveNothing);  // only the proxy knows "localhost"
  link->Init("localhost", server->port());
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(proxy.Received(), B({4, 1}) + PortBytes() + B({0, 0, 0, 1, 0}) + "localhost" + B({0}));
}

TEST_F(ProxyTunnelTest, ShouldFailSocks4BeforeSendingWhenTargetDoesNotResolve) {
  proxy.Read(9).Write(B({0, 0x5A, 0, 0, 0, 0, 0, 0}));
  UseProxy(kProxySocks4);
  link->proxy().SetTargetResolver(&ResolveNothing);
  link->Init("localhost", server->port());
  EXPECT_EQ(Login(), kLoginConnectFailed);
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST_F(ProxyTunnelTest, ShouldReachServerThroughSocks4aWithKnownAddress) {
  proxy.Read(9).ConnectTo("127.0.0.1", server->port()).Write(B({0, 0x5A, 0, 0, 0, 0, 0, 0}), 8, 5).Pipe();
  UseProxy(kProxySocks4a);
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(proxy.Received(), B({4, 1}) + PortBytes() + B({127, 0, 0, 1, 0}));
}

TEST_F(ProxyTunnelTest, ShouldReachServerThroughSocks5WithSplitReplyAndNameAddress) {
  // Bound address given as a name, the reply dribbled in pieces.
  std::string reply = B({5, 0, 0, 3, 9}) + "proxy.lan" + B({0x1F, 0x90});
  proxy.Read(4).Write(B({5, 2})).Read(1 + 1 + 3 + 1 + 2).Write(B({1, 0}))
      .Read(10).ConnectTo("127.0.0.1", server->port()).Write(reply, 5, 5).Pipe();
  UseProxy(kProxySocks5, true);
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(proxy.Received(), B({5, 2, 2, 0}) + B({1, 3}) + "bob" + B({2}) + "pw" +
                                  B({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes());
}

TEST_F(ProxyTunnelTest, ShouldReachServerThroughHttpProxyWithCredentialsInBothHeaders) {
  proxy.ReadUntilBlankLine().ConnectTo("127.0.0.1", server->port())
      .Write("HTTP/1.1 200 Connection established\r\nX-A: b\r\n\r\n", 3, 5).Pipe();
  UseProxy(kProxyHttp, true);
  ASSERT_EQ(Login(), 0);
  std::string hp = "127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(proxy.Received(), "CONNECT " + hp + " HTTP/1.1\r\nHost: " + hp +
                                  "\r\nAuthorization: Basic Ym9iOnB3\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n");
}

struct BadProxyCase {
  const char* name;
  int type;
  bool auth;
  std::function<void(ScriptedProxy&)> script;
};

class BadProxyTest : public ProxyTunnelTest, public ::testing::WithParamInterface<BadProxyCase> {};

// Every bad answer fails the login attempt cleanly: negative result, state 0, no hang.
TEST_P(BadProxyTest, ShouldFailTheConnectionCleanly) {
  GetParam().script(proxy);
  UseProxy(GetParam().type, GetParam().auth);
  EXPECT_EQ(Login(), kLoginConnectFailed);
  EXPECT_EQ(link->State(), kStateNotConnected);
  EXPECT_EQ(proxy.Connections(), 2);  // one retry, as for any connection failure
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadProxyTest,
    ::testing::Values(
        BadProxyCase{"Socks4Refused", kProxySocks4, false, [](ScriptedProxy& p) { p.Read(9).Write(B({0, 0x5B, 0, 0, 0, 0, 0, 0})); }},
        BadProxyCase{"Socks4Short", kProxySocks4, false, [](ScriptedProxy& p) { p.Read(9).Write(B({0, 0x5A, 0})); }},
        BadProxyCase{"Socks4Silent", kProxySocks4, false, [](ScriptedProxy& p) { p.Read(9).Hang(); }},
        BadProxyCase{"Socks5NoAcceptableMethod", kProxySocks5, false, [](ScriptedProxy& p) { p.Read(3).Write(B({5, 0xFF})); }},
        BadProxyCase{"Socks5AsksCredentialsNotConfigured", kProxySocks5, false, [](ScriptedProxy& p) { p.Read(3).Write(B({5, 2})); }},
        BadProxyCase{"Socks5WrongPassword", kProxySocks5, true, [](ScriptedProxy& p) { p.Read(4).Write(B({5, 2})).Read(8).Write(B({1, 1})); }},
        BadProxyCase{"Socks5ConnectRefused", kProxySocks5, false, [](ScriptedProxy& p) { p.Read(3).Write(B({5, 0})).Read(10).Write(B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})); }},
        BadProxyCase{"Socks5BadAddressType", kProxySocks5, false, [](ScriptedProxy& p) { p.Read(3).Write(B({5, 0})).Read(10).Write(B({5, 0, 0, 9, 0, 0, 0, 0, 0, 0})); }},
        BadProxyCase{"Socks5Garbage", kProxySocks5, false, [](ScriptedProxy& p) { p.Read(3).Write("HTTP/1.0 400 Bad\r\n\r\n"); }},
        BadProxyCase{"HttpAuthRequired", kProxyHttp, false, [](ScriptedProxy& p) { p.ReadUntilBlankLine().Write("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"); }},
        BadProxyCase{"HttpGarbage", kProxyHttp, false, [](ScriptedProxy& p) { p.ReadUntilBlankLine().Write(std::string(100, '\xff')); }},
        BadProxyCase{"HttpEndlessHeaders", kProxyHttp, false, [](ScriptedProxy& p) { p.ReadUntilBlankLine().Write("HTTP/1.1 200 OK\r\n" + std::string(9000, 'h')); }},
        BadProxyCase{"HttpSilent", kProxyHttp, false, [](ScriptedProxy& p) { p.ReadUntilBlankLine().Hang(); }},
        BadProxyCase{"HttpClosesMidReply", kProxyHttp, false, [](ScriptedProxy& p) { p.ReadUntilBlankLine().Write("HTTP/1.1 2"); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProxySocketTest, ShouldRefuseTargetsThatCannotBeExpressed) {
  CProxySocket p;
  platform::Socket s;
  p.SetTargetResolver(&ResolveNothing);
  p.SetProxy(kProxySocks4, "127.0.0.1", 1, false, "", "");
  EXPECT_EQ(p.Connect("somewhere", 80, &s), kTunnelBadTarget);
  p.SetProxy(kProxySocks5, "127.0.0.1", 1, false, "", "");
  EXPECT_EQ(p.Connect(std::string(256, 'n'), 80, &s), kTunnelBadTarget);
  p.SetProxy(kProxySocks5, "127.0.0.1", 1, true, std::string(256, 'u'), "pw");
  EXPECT_EQ(p.Connect("127.0.0.1", 80, &s), kTunnelBadTarget);
  EXPECT_FALSE(s.valid());
}

}  // namespace
}  // namespace kx::link::testing
