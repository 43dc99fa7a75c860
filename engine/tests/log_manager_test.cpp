// The four enciphered day logs: what each line holds, which file it lands in, and that every
// file deciphers with OpenSSL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineTexts.h"
#include "LogManager.h"
#include "UserFolders.h"
#include "support/EngineFixture.h"
#include "support/LogDecipher.h"

namespace fs = std::filesystem;

namespace kx::engine::testing {
namespace {

class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder named after it, cleared first so files from earlier runs cannot be
    // read back.
    folder = (fs::path(::testing::TempDir()) /
              ("log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                 .string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    log.SetLogFolder(folder);
    ASSERT_TRUE(log.Start());
  }
  std::vector<std::string> Lines(int type, const platform::LocalTime& day) {
    // Queued lines are written out by Drain before the file is deciphered, with a bounded wait.
    EXPECT_TRUE(log.Drain(5000));
    std::vector<std::string> lines;
    EXPECT_TRUE(DecipherLog(CKXLogManager::FileName(folder, type, day), &lines))
        << CKXLogManager::FileName(folder, type, day);
    return lines;
  }

  std::string folder;
  // The clock starts two seconds before midnight, so the day-change test needs only a small step.
  platform::ManualClock clock{1000000, {2026, 3, 9, 23, 59, 58, 0, 1}};
  CKXLogManager log{clock};
};

TEST_F(LogManagerTest, ShouldCutAShortWriteBackToTheLastWholeLine) {
  // The disk fills part-way through the second line of a batch.
  log.CapWritesForTest(40);
  for (const char* t : {"one", "two", "three"}) EXPECT_EQ(log.LogFile(kTempLog, t), 0);
  ASSERT_TRUE(log.Drain(5000));
  // The cap is lifted before "four", which must then be written whole.
  log.CapWritesForTest(-1);
  EXPECT_EQ(log.LogFile(kTempLog, "four"), 0);
  const auto lines = Lines(kTempLog, clock.Local());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("four"), std::string::npos) << "a later line reads whole";
  const char* const before[] = {"one", "two", "three"};
  // The part-written line is cut back, so at most the three earlier lines survive ahead of "four".
  // Each surviving line must hold its own word, in order.
  ASSERT_LE(lines.size(), 3u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i].find(before[i]), std::string::npos) << i;
}

TEST_F(LogManagerTest, ShouldPrefixAndCutEachLineByItsType) {
  const std::string t500(500, 'x');
  // Mode 0 adds a row of 50 '=' before the timed line. Mode 1 writes only CRLF and the time. Mode
  // 2 writes the text bare.
  EXPECT_EQ(log.LogFile(kDailyLog, "sep", 0), 0);
  EXPECT_EQ(log.LogFile(kDailyLog, "plain", 1), 0);
  EXPECT_EQ(log.LogFile(kDailyLog, "bare", 2), 0);
  EXPECT_EQ(log.LogFile(kStopLog, t500), 0);
  EXPECT_EQ(log.LogFile(kTempLog, "tmp"), 0);
  // An unknown log type is returned as the result instead of 0, and nothing is written for it.
  EXPECT_EQ(log.LogFile(7, "none"), 7);
  // Empty text writes nothing, so the auto log's file is never created.
  EXPECT_EQ(log.LogFile(kAutoLog, ""), 0);
  const auto day = clock.Local();
  const auto daily = Lines(kDailyLog, day);
  ASSERT_EQ(daily.size(), 3u);
  EXPECT_EQ(daily[0], "\r\n" + std::string(50, '=') + "\r\n23:59:58 sep");
  EXPECT_EQ(daily[1], "\r\n23:59:58 plain");
  EXPECT_EQ(daily[2], "bare");
  const auto stop = Lines(kStopLog, day);
  ASSERT_EQ(stop.size(), 1u);
  // The 11-byte prefix of CRLF, time and space leaves 399 bytes of the 500-byte text.
  EXPECT_EQ(stop[0].size(), 410u);  // prefix included
  EXPECT_EQ(stop[0].substr(0, 11), "\r\n23:59:58 ");
  EXPECT_EQ(Lines(kTempLog, day).size(), 1u);
  EXPECT_FALSE(fs::exists(CKXLogManager::FileName(folder, kAutoLog, day)));
}

TEST_F(LogManagerTest, ShouldNotSplitACharacterWhenCutting) {
  std::string gbk;
  for (int i = 0; i < 300; ++i) gbk += "\xb4\xed";
  log.LogFile(kAutoLog, "xy" + gbk);  // prefix of 11 and two bytes: the cut falls inside a character
  const auto lines = Lines(kAutoLog, clock.Local());
  ASSERT_EQ(lines.size(), 1u);
  // The prefix, "xy" and 198 whole characters take 409 bytes. Byte 410 would be half a character,
  // so the line ends one byte short.
  EXPECT_EQ(lines[0].size(), 410u - 1);
}

TEST_F(LogManagerTest, ShouldWriteALineAfterMidnightToTheNextDaysFile) {
  log.LogFile(kAutoLog, "before");
  // After the clock passes midnight, the next line goes to the new day's file and carries the new
  // time.
  clock.SetLocal({2026, 3, 10, 0, 0, 1, 0, 2});
  log.LogFile(kAutoLog, "after");
  const auto first = Lines(kAutoLog, {2026, 3, 9, 0, 0, 0, 0, 1});
  const auto second = Lines(kAutoLog, {2026, 3, 10, 0, 0, 0, 0, 2});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], "\r\n23:59:58 before");
  EXPECT_EQ(second[0], "\r\n00:00:01 after");
}

TEST_F(LogManagerTest, ShouldKeepEveryLineOfABurstInOrder) {
  for (int i = 0; i < 250; ++i) log.LogFile(kTempLog, "line " + std::to_string(i));
  const auto lines = Lines(kTempLog, clock.Local());
  // All 250 lines survive the burst, each in its own place and in order.
  ASSERT_EQ(lines.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], "\r\n23:59:58 line " + std::to_string(i));
}

TEST_F(LogManagerTest, ShouldWriteTheAllocationFallbackEncipheredThroughTheWriter) {
  // Only the first allocation fails. The "lost" line is replaced by the allocation-failed text,
  // written with no time prefix.
  log.FailAllocationsForTest(1);
  log.LogFile(kStopLog, "lost");
  log.LogFile(kStopLog, "kept");
  const auto lines = Lines(kStopLog, clock.Local());
  ASSERT_EQ(lines.size(), 2u);
  // The fallback text and the next line may reach the file in either order.
  EXPECT_TRUE((lines[0] == text::kAllocFailed && lines[1] == "\r\n23:59:58 kept") ||
              (lines[1] == text::kAllocFailed && lines[0] == "\r\n23:59:58 kept"));
}

TEST_F(LogManagerTest, ShouldCreateNoFileWhenLoggingIsOff) {
  log.SetEnabled(false);
  log.LogFile(kAutoLog, "quiet");
  log.LogFile(kDailyLog, "quiet", 0);
  EXPECT_TRUE(log.Drain(5000));
  // With logging off, no file is created at all, not even an empty one.
  EXPECT_TRUE(fs::is_empty(folder));
}

// Through the engine: the switch is read from config.ini, and Release keeps the last lines.
using EngineLogTest = EngineFixture;

TEST_F(EngineLogTest, ShouldHonourTheLoggingSwitchOfTheConfigFile) {
  // AUTOLOG=0 in the GENERALTRADE section turns logging off for the engine.
  std::ofstream(dir / "config.ini") << "[GENERALTRADE]\r\nAUTOLOG=0\r\n";
  LogIn();
  impl->Log().LogFile(kTempLog, "quiet");
  impl->Shutdown();
  const auto log = MakeUserPaths(dir.string() + "/", impl->FolderName()).log;
  EXPECT_TRUE(fs::is_directory(log));
  // The log folder is still created, but nothing is written into it.
  EXPECT_TRUE(fs::is_empty(log));
}

TEST_F(EngineLogTest, ShouldWriteTheLogoutLineBeforeStopping) {
  LogIn();
  for (int i = 0; i < 300; ++i) impl->Log().LogFile(kAutoLog, "busy " + std::to_string(i));
  impl->Shutdown();
  std::vector<std::string> lines;
  const auto folder = MakeUserPaths(dir.string() + "/", impl->FolderName()).log;
  ASSERT_TRUE(DecipherLog(CKXLogManager::FileName(folder, kAutoLog, clock.Local()), &lines));
  // 302 lines are the login line, the 300 busy lines and the logout line. Shutdown must write all
  // of them before the writer stops.
  ASSERT_EQ(lines.size(), 302u);
  EXPECT_EQ(lines.front(), std::string("\r\n23:59:58 ") + text::kLoginUser + "12345678");
  EXPECT_EQ(lines.back(), std::string("\r\n23:59:58 ") + text::kLogout);
}

}  // namespace
}  // namespace kx::engine::testing
