// Runs the conversation scripts in conversations/: each is a client's exchange with a fresh relay.
//   send TYPE [TAG=VALUE ...]     a message from the client
//   expect TYPE [TAG=VALUE ...]   the next message that is not a heartbeat or test request
//                                 (unless TYPE is 0 or 1) must have this type and these values
//   advance MS                    move the relay's clock
//   expect-closed                 the relay ends the connection
//   expect-log TEXT               the day log gets a line containing TEXT (UTF-8 here)
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RelayFixture.h"
#include "protocol/FixPacket.h"

using kx::relay::testing::RelayFixture;

namespace {

std::vector<std::filesystem::path> Scripts() {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::directory_iterator(KX_CONVERSATIONS_DIR))
    if (e.path().extension() == ".conv") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class Conversation : public RelayFixture, public ::testing::WithParamInterface<std::filesystem::path> {};

std::optional<kx::sim::Received> NextOfType(kx::sim::TradingClient& c, const std::string& type) {
  for (;;) {
    auto m = c.Receive(3000);
    if (!m) return m;
    if (type != "0" && type != "1" && (m->type() == "0" || m->type() == "1")) continue;
    return m;
  }
}

}  // namespace

TEST_P(Conversation, ShouldGoAsScripted) {
  std::ifstream in(GetParam());
  auto c = Connect();
  std::string line;
  int lineNo = 0;
  uint32_t seq = 1;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    SCOPED_TRACE(GetParam().filename().string() + ":" + std::to_string(lineNo) + " " + line);
    if (verb == "send" || verb == "expect") {
      std::string type;
      words >> type;
      std::vector<std::pair<std::string, std::string>> fields;
      std::string f;
      while (words >> f) {
        auto eq = f.find('=');
        fields.emplace_back(f.substr(0, eq), eq == std::string::npos ? "" : f.substr(eq + 1));
      }
      if (verb == "send") {
        // Build through the same path as any client.
        kx::fix::FixPacket p;
        kx::fix::BeginMessage(p, type, "client", "0003", {2026, 3, 2, 10, 0, 0});
        for (auto& [t, v] : fields) kx::fix::AddField(p, t, v);
        ASSERT_TRUE(kx::fix::FinishMessage(p));
        int n = kx::fix::CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, seq++);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(c->SendRaw(std::string(p.data, static_cast<size_t>(n))));
      } else {
        auto m = NextOfType(*c, type);
        ASSERT_TRUE(m) << "nothing arrived";
        EXPECT_EQ(m->type(), type);
        for (auto& [t, v] : fields) EXPECT_EQ(m->Get(t), v) << "tag " << t;
      }
    } else if (verb == "advance") {
      uint64_t ms = 0;
      words >> ms;
      Advance(ms);
    } else if (verb == "expect-closed") {
      EXPECT_TRUE(c->WaitClosed(5000));
    } else if (verb == "expect-log") {
      std::string text = line.substr(std::string("expect-log ").size());
      EXPECT_TRUE(LogHas(text)) << text;
    } else {
      FAIL() << "unknown verb " << verb;
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Conversation, ::testing::ValuesIn(Scripts()),
                         [](const auto& p) { return p.param.stem().string(); });
