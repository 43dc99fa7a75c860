// A connection set in a scratch folder, talking to a simulated quote server on loopback, with a
// clock the test moves.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "QuoteNet.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "sim/QuoteServer.h"

namespace kx::channel::testing {

using kx::link::testing::TempDir;
using Bytes = std::vector<uint8_t>;

// The enciphered day log read back with OpenSSL (AES-128-ECB, the engine's key, no padding):
// one text per line, CR LF and padding removed.
inline std::vector<std::string> DecipherLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  if (raw.empty() || raw.size() % 16 != 0) return lines;
  std::string plain(raw.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>("QOPZMTVCXNABYDGF"), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0, m = 0;
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                    reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  plain.resize(static_cast<size_t>(n + m));
  // Each line's blocks end in CR LF; the text is followed by NUL padding.
  size_t at = 0;
  while (at < plain.size()) {
    size_t end = plain.find("\r\n", at);
    while (end != std::string::npos && (end + 2 - at) % 16 != 0) end = plain.find("\r\n", end + 1);
    if (end == std::string::npos) break;
    std::string line = plain.substr(at, end - at);
    line.resize(std::strlen(line.c_str()));
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    Config("[SYSTEM]\r\nTcpPort=" + std::to_string(server.port()) + "\r\nCEI_Addr=127.0.0.1\r\nSystemDir=" + dir.path() +
           "/sys\r\n");
    net = std::make_unique<QuoteNet>(dir.path(), &clock);
  }
  void TearDown() override {
    if (net) net->ReleaseAll();
  }

  void Config(const std::string& text) { dir.Write("config.ini", text); }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    platform::WriteProfileString(dir.path() + "/config.ini", section, key, value);
  }
  std::string Get(const std::string& section, const std::string& key) {
    return platform::GetProfileString(dir.path() + "/config.ini", section, key, "<none>");
  }

  // The next frame the terminal gets from a connection within ms of real time; empty if none.
  Bytes Next(Which w, int ms = 3000) {
    std::vector<char> buf(32772);
    short len = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (net->GetFrame(w, buf.data(), &len) == 1) return Bytes(buf.begin(), buf.begin() + len);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  }
  // Waits (real time) until the condition holds.
  template <typename F>
  bool Eventually(F f, int ms = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
  }

  std::vector<std::string> LogLines() { return DecipherLog(net->log().PathFor(clock.Local())); }
  bool LogHas(const std::string& text) {
    for (const auto& l : LogLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  int OpenAndLogIn() {
    if (net->OpenChannel() != 1) return -1;
    return net->CheckNameAndPWDExWhenLogOn("User", "PassWord", "6.1.008", 5, 77, 0, 1);
  }

  platform::ManualClock clock;
  TempDir dir;
  sim::QuoteServer server;
  std::unique_ptr<QuoteNet> net;
};

}  // namespace kx::channel::testing
