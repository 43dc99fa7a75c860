// Request bytes and reply parsing of the tunnels, as tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "tunnel/ProxyMessages.h"

namespace kx::tunnel {
namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TunnelTarget Target(const char* name, const char* addr, uint16_t port) {
  TunnelTarget t;
  t.name = name;
  t.addr = addr ? inet_addr(addr) : 0;
  t.port = port;
  return t;
}

TEST(ProxyMessagesTest, ShouldBuildRequestBytes) {
  std::string out;
  ASSERT_TRUE(BuildSocks4Request(Target("h", "10.1.2.3", 8443), &out));
  EXPECT_EQ(out, B({4, 1, 0x20, 0xFB, 10, 1, 2, 3, 0}));
  EXPECT_FALSE(BuildSocks4Request(Target("h", nullptr, 8443), &out));
  ASSERT_TRUE(BuildSocks4aRequest(Target("trade.example", nullptr, 443), &out));
  EXPECT_EQ(out, B({4, 1, 1, 0xBB, 0, 0, 0, 1, 0}) + "trade.example" + B({0}));
  EXPECT_EQ(out.size(), std::string("trade.example").size() + 10);
  BuildSocks5Greeting(false, &out);
  EXPECT_EQ(out, B({5, 1, 0}));
  BuildSocks5Greeting(true, &out);
  EXPECT_EQ(out, B({5, 2, 2, 0}));
  ASSERT_TRUE(BuildSocks5Auth("ab", "xyz", &out));
  EXPECT_EQ(out, B({1, 2}) + "ab" + B({3}) + "xyz");
  EXPECT_FALSE(BuildSocks5Auth(std::string(256, 'u'), "p", &out));
  ASSERT_TRUE(BuildSocks5Connect(Target("x", "10.1.2.3", 443), &out));
  EXPECT_EQ(out, B({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB}));
  ASSERT_TRUE(BuildSocks5Connect(Target("abc", nullptr, 443), &out));
  EXPECT_EQ(out, B({5, 1, 0, 3, 3}) + "abc" + B({1, 0xBB}));
  EXPECT_FALSE(BuildSocks5Connect(Target(std::string(256, 'n').c_str(), nullptr, 443), &out));
}

TEST(ProxyMessagesTest, ShouldBuildHttpConnectWithHostOrderPortAndProxyCredentialsOnly) {
  std::string out;
  ASSERT_TRUE(BuildHttpConnect(Target("trade.example", nullptr, 8443), false, "", "", &out));
  EXPECT_EQ(out, "CONNECT trade.example:8443 HTTP/1.1\r\nHost: trade.example:8443\r\n\r\n");
  ASSERT_TRUE(BuildHttpConnect(Target("t", nullptr, 1), true, "Aladdin", "open sesame", &out));
  EXPECT_EQ(out, "CONNECT t:1 HTTP/1.1\r\nHost: t:1\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                 "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  EXPECT_FALSE(BuildHttpConnect(Target("t\r\nX: y", nullptr, 1), false, "", "", &out));
  EXPECT_FALSE(BuildHttpConnect(Target("t", nullptr, 1), true, "u\n", "p", &out));
}

struct ReplyCase {
  const char* name;
  std::string bytes;
  Reply expected;
};

TEST(ProxyMessagesTest, ShouldParseSocksReplies) {
  const std::vector<ReplyCase> socks4 = {
      {"granted", B({0, 0x5A, 1, 2, 3, 4, 5, 6}), Reply::kGranted},
      {"refused", B({0, 0x5B, 0, 0, 0, 0, 0, 0}), Reply::kRefused},
      {"short", B({0, 0x5A, 0}), Reply::kIncomplete},
      {"version", B({4, 0x5A, 0, 0, 0, 0, 0, 0}), Reply::kMalformed},
      {"unknown code", B({0, 0x10, 0, 0, 0, 0, 0, 0}), Reply::kMalformed}};
  for (const auto& c : socks4)
    EXPECT_EQ(ParseSocks4Reply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.expected) << c.name;

  int m;
  auto method = [&](const std::string& b, bool creds) {
    return ParseSocks5Method(reinterpret_cast<const uint8_t*>(b.data()), b.size(), creds, &m);
  };
  EXPECT_EQ(method(B({5, 0}), false), Reply::kGranted);
  EXPECT_EQ(method(B({5, 2}), true), Reply::kGranted);
  EXPECT_EQ(method(B({5, 2}), false), Reply::kRefused);
  EXPECT_EQ(method(B({5, 0xFF}), true), Reply::kRefused);
  EXPECT_EQ(method(B({4, 0}), false), Reply::kMalformed);
  EXPECT_EQ(method(B({5}), false), Reply::kIncomplete);

  struct ConnCase {
    const char* name;
    std::string bytes;
    Reply expected;
    size_t need;
  };
  const std::vector<ConnCase> conn = {
      {"ipv4", B({5, 0, 0, 1, 1, 2, 3, 4, 0, 80}), Reply::kGranted, 10},
      {"ipv4 partial", B({5, 0, 0, 1, 1, 2}), Reply::kIncomplete, 10},
      {"name", B({5, 0, 0, 3, 2}) + "ab" + B({0, 80}), Reply::kGranted, 9},
      {"ipv6 partial", B({5, 0, 0, 4, 0, 0, 0, 0, 0, 0}), Reply::kIncomplete, 22},
      {"refused", B({5, 1, 0, 1, 0}), Reply::kRefused, 10},
      {"bad type", B({5, 0, 0, 7, 0}), Reply::kMalformed, 5},
      {"bad reserved", B({5, 0, 9, 1, 0}), Reply::kMalformed, 5},
      {"bad version", B({4, 0}), Reply::kMalformed, 5}};
  for (const auto& c : conn) {
    size_t need = 0;
    EXPECT_EQ(ParseSocks5ConnectReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &need),
              c.expected)
        << c.name;
    EXPECT_EQ(need, c.need) << c.name;
  }
}

TEST(ProxyMessagesTest, ShouldParseHttpRepliesUpToTheBlankLineOnly) {
  const std::vector<ReplyCase> cases = {
      {"1.0 ok", "HTTP/1.0 200 Connection established\r\n\r\n", Reply::kGranted},
      {"1.1 ok with header", "HTTP/1.1 200 OK\r\nVia: x\r\n\r\n", Reply::kGranted},
      {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Reply::kRefused},
      {"not yet", "HTTP/1.1 200 Connection established\r\n", Reply::kIncomplete},
      {"garbage", "SSH-2.0-x\r\n\r\n", Reply::kMalformed},
      {"bad digits", "HTTP/1.1 2x0 OK\r\n\r\n", Reply::kMalformed},
      {"version 2", "HTTP/2.0 200 OK\r\n\r\n", Reply::kMalformed},
      {"endless", "HTTP/1.1 200 OK\r\n" + std::string(kHttpReplyCap, 'h'), Reply::kMalformed}};
  for (const auto& c : cases) {
    size_t need = 0;
    int status = 0;
    EXPECT_EQ(ParseHttpConnectReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &need, &status),
              c.expected)
        << c.name;
  }
  std::string withServerBytes = "HTTP/1.1 200 OK\r\n\r\n\x16\x03\x01";
  size_t need = 0;
  int status = 0;
  ASSERT_EQ(ParseHttpConnectReply(reinterpret_cast<const uint8_t*>(withServerBytes.data()), withServerBytes.size(),
                                  &need, &status),
            Reply::kGranted);
  EXPECT_EQ(need, withServerBytes.size() - 3);
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace kx::tunnel
