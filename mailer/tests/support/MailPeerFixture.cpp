#include "support/MailPeerFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kx::mailer::testing {

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string n = info ? std::string(info->test_suite_name()) + "_" + info->name() : "mailer";
  for (char& c : n)
    if (c == '/') c = '_';
  return n;
}
}  // namespace

MailPeerFixture::MailPeerFixture() : dir_(TestName()) { std::filesystem::create_directories(store()); }

std::string MailPeerFixture::PeerScript() { return std::string(KX_MAILER_TEST_DIR) + "/peer/smtp_peer.py"; }
std::string MailPeerFixture::CheckScript() { return std::string(KX_MAILER_TEST_DIR) + "/peer/check_mail.py"; }

void MailPeerFixture::StartPeer(const std::string& mode, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"/usr/bin/python3", PeerScript(), "--mode", mode, "--store", store()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  ASSERT_TRUE(peer_.Start(argv)) << "the SMTP peer did not start";
}

MailSettings MailPeerFixture::PeerSettings(uint32_t replyTimeoutMs) const {
  MailSettings s = MailSettings::BuiltIn();
  s.server.host = "127.0.0.1";
  s.server.port = peer_.port();
  s.server.connectTimeoutMs = 5000;
  s.server.replyTimeoutMs = replyTimeoutMs;
  s.server.dataTimeoutMs = 20000;
  return s;
}

int MailPeerFixture::StoredCount() const {
  int n = 0;
  while (std::filesystem::exists(Message(n + 1))) ++n;
  return n;
}

std::map<std::string, std::string> MailPeerFixture::Check(const std::string& eml, const std::string& original) const {
  std::vector<std::string> argv = {"/usr/bin/python3", CheckScript(), eml};
  if (!original.empty()) argv.push_back(original);
  RunResult r = RunProgram(argv, {}, 60000);
  EXPECT_TRUE(r.finished && r.exitCode == 0) << r.output;
  return KeyValues(r.output);
}

std::map<std::string, std::string> MailPeerFixture::Envelope(int n) const {
  return KeyValues(ReadAll(store() + "msg_" + std::to_string(n) + ".env"));
}

std::vector<std::string> MailPeerFixture::LogTexts(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() != ".log") continue;
    std::string text = ReadAll(e.path().string());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      out.push_back(line.size() >= 13 ? line.substr(13) : line);  // "hh:mm:ss mmm "
      pos = end + 2;
    }
  }
  return out;
}

void MailPeerFixture::WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace kx::mailer::testing
