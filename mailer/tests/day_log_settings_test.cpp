/*
 * Tests DayLog, which appends stamped lines to one file per local day in a given folder, and
 * MailSettings, which starts from built-in values that an INI text can override. A ManualClock
 * fixes the local time, so file names and stamps are known in advance.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailer/DayLog.h"
#include "mailer/MailSettings.h"
#include "support/TempDir.h"

namespace kx::mailer {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MailerDayLogTest, ShouldAppendStampedLinesToTheFileOfTheDay) {
  testing::TempDir dir("daylog");
  platform::ManualClock clock(0, {2026, 3, 7, 9, 5, 4, 32, 6});
  DayLog log(dir.path(), clock);
  ASSERT_TRUE(log.Write("first"));
  clock.SetLocal({2026, 3, 7, 23, 59, 59, 999, 6});
  // The entry's bytes are stored as given; the expected file content below shows them unchanged.
  ASSERT_TRUE(log.Write("\xd3\xca\xbc\xfe"));
  clock.SetLocal({2026, 3, 8, 0, 0, 0, 0, 0});
  ASSERT_TRUE(log.Write("next day"));
  // Each entry is "HH:MM:SS mmm", a blank, the text and CRLF; the change of day sends the third
  // entry to a new file.
  EXPECT_EQ(ReadAll(dir.path() + "20260307.log"), "09:05:04 032 first\r\n23:59:59 999 \xd3\xca\xbc\xfe\r\n");
  EXPECT_EQ(ReadAll(dir.path() + "20260308.log"), "00:00:00 000 next day\r\n");
}

TEST(MailerDayLogTest, ShouldReportAnEntryItCannotWriteOnStandardError) {
  testing::TempDir dir("daylog_fail");
  platform::ManualClock clock(0, {2026, 1, 2, 3, 4, 5, 6, 5});
  const struct { const char* what; std::string folder; } cases[] = {
      {"missing folder", dir.path() + "gone/"},
      {"a folder where the file should be", dir.path()},
  };
  // A folder bearing the log file's name makes the open fail in the second case, even though the
  // parent folder exists.
  std::filesystem::create_directories(dir.path() + "20260102.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(DayLog(c.folder, clock).Write("\xd3\xca\xbc\xfe\xb7\xa2\xcb\xcd\xb3\xc9\xb9\xa6!"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // On failure, the path of the day file and the stamped entry must both appear on standard
    // error.
    EXPECT_NE(err.find(c.folder + "20260102.log"), std::string::npos) << err;
    EXPECT_NE(err.find("03:04:05 006 邮件发送成功!"), std::string::npos) << err;
  }
}

TEST(MailerDayLogTest, ShouldKeepWhatIsAlreadyInTheFile) {
  testing::TempDir dir("daylog_keep");
  platform::ManualClock clock(0, {2026, 1, 2, 3, 4, 5, 6, 5});
  { std::ofstream(dir.path() + "20260102.log", std::ios::binary) << "older\r\n"; }
  ASSERT_TRUE(DayLog(dir.path(), clock).Write("x"));
  EXPECT_EQ(ReadAll(dir.path() + "20260102.log"), "older\r\n03:04:05 006 x\r\n");
}

TEST(MailerDayLogTest, ShouldCutALongEntryOnACharacterBoundary) {
  std::string text = "a";
  for (int i = 0; i < 3000; ++i) text += "\xd6\xd0";
  std::string line = DayLog::FormatEntry({2026, 1, 1, 1, 1, 1, 1, 4}, text);
  // The cap counts the whole line including CRLF. The stamp, a blank and "a" make 14 bytes, so
  // every uncut line length is even. Depending on whether kMaxEntry is even or odd, the line ends
  // exactly at the cap or one byte short, never inside a pair.
  EXPECT_LE(line.size(), DayLog::kMaxEntry);
  EXPECT_GE(line.size(), DayLog::kMaxEntry - 1);
  EXPECT_EQ(line.substr(line.size() - 4), "\xd6\xd0\r\n");
}

TEST(MailerDayLogTest, ShouldReportAFolderItCannotWriteTo) {
  platform::ManualClock clock;
  EXPECT_FALSE(DayLog("/nonexistent-folder-for-mailer-tests/", clock).Write("x"));
}

TEST(MailerSettingsTest, ShouldOverrideOnlyTheKeysGiven) {
  MailSettings s = MailSettings::BuiltIn();
  // Section and key names match regardless of case, blanks around "=" are ignored, "[account2]"
  // maps to accounts[1], and an unknown section is accepted.
  ASSERT_TRUE(s.Apply("; test server\r\n[Server]\r\nHost = 127.0.0.1\r\nport=2525\r\nREPLYTIMEOUTMS=300\r\n"
                      "[account2]\nAddress=b@test.invalid\n[Other]\nAnything=goes\n"));
  const MailSettings builtIn = MailSettings::BuiltIn();
  EXPECT_EQ(s.server.host, "127.0.0.1");
  EXPECT_EQ(s.server.port, 2525);
  EXPECT_EQ(s.server.replyTimeoutMs, 300u);
  EXPECT_EQ(s.server.connectTimeoutMs, builtIn.server.connectTimeoutMs);
  EXPECT_EQ(s.accounts[1].address, "b@test.invalid");
  EXPECT_EQ(s.accounts[1].user, builtIn.accounts[1].user);
  EXPECT_EQ(s.accounts[0].address, builtIn.accounts[0].address);
}

TEST(MailerSettingsTest, ShouldRefuseABrokenFileWhole) {
  // Any bad line fails the whole text; even the valid Host line before the bad port in the first
  // case must not be kept.
  for (const char* text : {"[Server]\nHost=1.2.3.4\nPort=70000\n", "[Server]\nPort=25x\n", "[Server\nHost=a\n",
                           "[Server]\njust words\n", "[Server]\n=value\n", "[Server]\nReplyTimeoutMs=0\n",
                           "[Server]\nHost=\n", "[Server]\nPort=-1\n"}) {
    MailSettings s = MailSettings::BuiltIn();
    std::string err;
    EXPECT_FALSE(s.Apply(text, &err)) << text;
    EXPECT_NE(err.find("MailSender.ini: line"), std::string::npos) << text;
    EXPECT_EQ(s.server.host, MailSettings::BuiltIn().server.host) << text;
    EXPECT_EQ(s.server.port, 25) << text;
  }
}

TEST(MailerSettingsTest, ShouldLoadTheBuiltInValuesWithoutAFile) {
  testing::TempDir dir("settings");
  std::string err;
  MailSettings s = MailSettings::Load(dir.path() + "MailSender.ini", &err);
  // A missing file is not an error: err stays empty and the built-in values apply.
  EXPECT_TRUE(err.empty());
  EXPECT_EQ(s.server.port, 25);
  EXPECT_EQ(s.accounts[0].user.size(), 7u);
  EXPECT_EQ(s.accounts[0].password.size(), 6u);
  EXPECT_EQ(s.accounts[1].user.size(), 9u);
  EXPECT_EQ(s.accounts[1].password.size(), 8u);

  { std::ofstream(dir.path() + "MailSender.ini") << std::string(kMaxSettingsBytes + 1, '#'); }
  // One byte over kMaxSettingsBytes is refused as too large, and the built-in host remains.
  s = MailSettings::Load(dir.path() + "MailSender.ini", &err);
  EXPECT_NE(err.find("too large"), std::string::npos);
  EXPECT_EQ(s.server.host, MailSettings::BuiltIn().server.host);
}

}  // namespace
}  // namespace kx::mailer
