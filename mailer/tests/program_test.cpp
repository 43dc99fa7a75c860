// The program itself, started the way the terminal starts it: it mails the file to the server
// named in its settings file, logs the result beside itself and ends on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MailTexts.h"
#include "support/MailPeerFixture.h"

namespace kx::mailer {
namespace {

class MailerProgramTest : public testing::MailPeerFixture {
 protected:
  // A copy of the program in a folder of its own, so its settings file and day log are private.
  std::string Install(uint32_t replyTimeoutMs) {
    const std::string app = dir() + "app/";
    std::filesystem::create_directories(app);
    std::filesystem::copy_file(KX_MAILSENDER_PATH, app + "MailSender");
    std::ofstream(app + "MailSender.ini") << "[Server]\nHost=127.0.0.1\nPort=" << peer_.port()
                                          << "\nReplyTimeoutMs=" << replyTimeoutMs << "\n";
    return app;
  }
  testing::RunResult Start(const std::string& app, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {app + "MailSender"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProgram(argv, {"QT_QPA_PLATFORM=offscreen"}, 90000);
  }
};

TEST_F(MailerProgramTest, ShouldMailTheFileAndEndByItself) {
  StartPeer();
  const std::string app = Install(10000);
  const std::string file = dir() + "logs/Ostrel_ErrorLog.zip";
  WriteFile(file, std::string(200000, '\x5a'));
  auto r = Start(app, {file + "|Crash"});
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LogTexts(app), std::vector<std::string>{text::kSent});
  ASSERT_EQ(StoredCount(), 1);
  auto m = Check(Message(1), file);
  EXPECT_EQ(m["subject"], "Crash-Ostrel");
  EXPECT_EQ(m["part1_equal"], "1");
}

TEST_F(MailerProgramTest, ShouldLogAndEndWhenThereIsNothingToSendOrNoAnswer) {
  StartPeer("silent");
  const std::string app = Install(300);
  const std::string file = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(file, "x");
  const struct { std::vector<std::string> args; std::string logged; } cases[] = {
      {{}, std::string(text::kBadArgument) + app + "MailSender"},
      {{dir() + "none.zip"}, dir() + "none.zip" + text::kNoFile},
      {{file}, text::kConnectFailed},
  };
  for (const auto& c : cases) {
    auto r = Start(app, c.args);
    ASSERT_TRUE(r.finished) << r.output;
    ASSERT_FALSE(LogTexts(app).empty());
    EXPECT_EQ(LogTexts(app).back(), c.logged);
  }
}

TEST_F(MailerProgramTest, ShouldLogWhyAndFailWhenNoWindowCanBeOpened) {
  StartPeer();
  const std::string app = Install(300);
  const std::string file = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(file, "x");
  // A display that does not exist, and a platform that does not exist.
  for (const char* platform : {"QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORM=kx-none"}) {
    SCOPED_TRACE(platform);
    auto r = testing::RunProgram({app + "MailSender", file}, {platform, "DISPLAY=:4093"}, 60000);
    ASSERT_TRUE(r.finished) << r.output;
    EXPECT_EQ(r.exitCode, 2) << r.output;
    auto log = LogTexts(app);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("no window could be opened, nothing sent: ", 0), 0u) << log.back();
  }
  EXPECT_EQ(StoredCount(), 0);
}

TEST_F(MailerProgramTest, ShouldLogABrokenSettingsFileAndCarryOn) {
  StartPeer();
  const std::string app = Install(300);
  std::ofstream(app + "MailSender.ini", std::ios::app) << "Port=not a number\n";
  auto r = Start(app, {});
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(LogTexts(app), (std::vector<std::string>{"MailSender.ini: line 5 is not valid",
                                                     std::string(text::kBadArgument) + app + "MailSender"}));
}

}  // namespace
}  // namespace kx::mailer
