/*
 * Tests the log-user helpers. IsSafeFolderName must accept only a single plain folder name,
 * reading GBK double-byte characters as whole characters. CutUserText must cut texts to 32 bytes
 * on a character boundary. LogUserList must keep accepted users in call order with chosen set to
 * 1. The dialog texts must be held as GBK bytes.
 */
#include <gtest/gtest.h>

#include "LogPackTexts.h"
#include "logpack/LogUsers.h"
#include "platform/Encoding.h"

namespace kx::logpack {
namespace {

TEST(LogUsersTest, ShouldAcceptOnlyPlainSingleFolderNames) {
  struct Case {
    const char* name;
    std::string folder;
    bool safe;
  } cases[] = {
      {"ascii", "alice", true},
      {"digits and dots inside", "u.001", true},
      {"gbk", "\xd3\xc3\xbb\xa7", true},                   // 用户
      {"gbk trail byte equal to backslash", "\x81\x5c", true},  // one character, not a separator
      {"gbk trail byte equal to colon is no trail", "\x81:", false},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"only dots", "...", false},
      {"dots and spaces", ". .", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"parent by backslash", "..\\Log", false},
      {"drive colon", "c:", false},
      {"tab", "a\tb", false},
      {"leading slash", "/etc", false},
  };
  // The case name is streamed, so a failing row is identified.
  for (const auto& c : cases) EXPECT_EQ(IsSafeFolderName(c.folder), c.safe) << c.name;
}

TEST(LogUsersTest, ShouldCutTextsToThirtyTwoBytesWithoutSplittingACharacter) {
  // Forty single-byte characters are cut to exactly 32.
  EXPECT_EQ(CutUserText(std::string(40, 'a')), std::string(32, 'a'));
  // A two-byte character that would straddle the limit is left out whole.
  EXPECT_EQ(CutUserText(std::string(31, 'a') + "\xd3\xc3"), std::string(31, 'a'));
  // 30 + 2 = 32 bytes, so the double-byte character fits whole and only the bytes after it are
  // dropped.
  EXPECT_EQ(CutUserText(std::string(30, 'a') + "\xd3\xc3zz"), std::string(30, 'a') + "\xd3\xc3");
  // An embedded NUL ends the text, as it would for a C string.
  EXPECT_EQ(CutUserText(std::string("ab\0cd", 5)), "ab");
}

TEST(LogUsersTest, ShouldKeepUsersInCallOrderChosenAndRefuseUnsafeFolders) {
  LogUserList list;
  EXPECT_TRUE(list.Add("Alice", "alice"));
  // Dot-dot paths are refused whether backslash or slash separates them, and a refused call adds
  // no entry, so only two users remain.
  EXPECT_FALSE(list.Add("Evil", "..\\..\\Windows"));
  EXPECT_FALSE(list.Add("Evil", "a/../../b"));
  // Overlong texts are cut rather than refused: 40 and 33 bytes both become 32.
  EXPECT_TRUE(list.Add(std::string(40, 'D'), std::string(33, 'f')));
  auto users = list.Snapshot();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].display, "Alice");
  EXPECT_EQ(users[0].folder, "alice");
  EXPECT_EQ(users[1].display, std::string(32, 'D'));
  EXPECT_EQ(users[1].folder, std::string(32, 'f'));
  for (const auto& u : users) EXPECT_EQ(u.chosen, 1);
}

TEST(LogUsersTest, ShouldHoldTheDialogTextsAsGbkBytes) {
  struct Case {
    const char* gbk;
    const char* utf8;
  } cases[] = {
      {text::kTitle, "导出日志"},
      {text::kDateLabel, "导出日志日期:"},
      {text::kNothingToCopy, "找不到要复制的文件！"},
      {text::kExportFailed, "导出出错！"},
      {text::kExportDone, "导出完毕！"},
      {text::kSaveTitle, "备份用户信息到"},
  };
  // Each stored text must equal, byte for byte, the GBK conversion of its UTF-8 spelling.
  for (const auto& c : cases) EXPECT_EQ(std::string(c.gbk), platform::Utf8ToGbk(c.utf8)) << c.utf8;
}

}  // namespace
}  // namespace kx::logpack
