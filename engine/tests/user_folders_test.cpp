/*
 * Tests the name checks that guard user folder paths, and CreateUserFolders. CreateUserFolders
 * makes Users/<name>/Data and Log under a program folder given with a trailing slash. It refuses
 * unsafe names and leaves a diagnostic when a folder cannot be made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "UserFolders.h"

namespace fs = std::filesystem;

namespace kx::engine {
namespace {

// Names reject ".", "..", path separators, newlines and empty text. Keys accept those separators
// and dots but reject "k=v", "[s]", " pad", newlines and empty text. Of the digit texts, six and
// eight digits pass as dates and seven do not.
TEST(UserFoldersTest, ShouldAcceptOnlyPlainNamesDatesAndKeys) {
  struct Case {
    const char* text;
    bool name, date, key;
  } cases[] = {
      {"B78DD83E83B044DC459F89A1E5BEB92D", true, false, true},
      {"20260309", true, true, true},
      {"202603", true, true, true},
      {"2026039", true, false, true},
      {"..", false, false, true},
      {"a..b", false, false, true},
      {".", false, false, true},
      {"a/b", false, false, true},
      {"a\\b", false, false, true},
      {"a\nb", false, false, false},
      {"", false, false, false},
      {"k=v", true, false, false},
      {"[s]", true, false, false},
      {" pad", true, false, false},
      {"\xd5\xcb\xba\xc5", true, false, true},  // GBK text is a plain name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeNamePart(c.text), c.name) << c.text;
    EXPECT_EQ(IsDateText(c.text), c.date) << c.text;
    EXPECT_EQ(IsIniKeyPart(c.text), c.key) << c.text;
  }
}

TEST(UserFoldersTest, ShouldCreateTheUserFoldersOrSayWhyNot) {
  const fs::path dir = fs::path(::testing::TempDir()) / "folders";
  // Starting from an empty folder keeps folders from a previous run from making the first call
  // pass.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string prog = dir.string() + "/";
  ASSERT_TRUE(CreateUserFolders(prog, "ABC"));
  EXPECT_TRUE(fs::is_directory(dir / "Users" / "ABC" / "Data"));
  EXPECT_TRUE(fs::is_directory(dir / "Users" / "ABC" / "Log"));
  EXPECT_TRUE(CreateUserFolders(prog, "ABC"));  // existing folders are fine
  // A name containing "../" is refused before anything is created outside the Users folder.
  EXPECT_FALSE(CreateUserFolders(prog, "../escape"));
  EXPECT_FALSE(fs::exists(dir / "escape"));

  // A program folder where "Users" cannot be a folder (a file is in the way): a diagnostic.
  const fs::path blocked = dir / "blocked";
  fs::create_directories(blocked);
  std::ofstream(blocked / "Users") << "x";
  EXPECT_FALSE(CreateUserFolders(blocked.string() + "/", "ABC"));
  EXPECT_NE(LastDiagnostic().find("Users"), std::string::npos) << LastDiagnostic();
}

}  // namespace
}  // namespace kx::engine
