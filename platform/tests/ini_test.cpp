/*
 * Tests for the ini-file API: the path-based GetProfile, WriteProfile, Delete and Edit calls and
 * the IniFile object. Each fixture test writes exact bytes into a fresh temporary directory, runs
 * the calls, and checks results or the file's exact bytes; TearDown removes the directory. The
 * cases cover case-insensitive lookup, first match winning, unchanged layout and line endings on
 * write, refusal of writes that would add lines, kept permissions, and writes from several threads
 * at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites its template in place, hence the char array; the ASSERT ends the test when no
  // directory can be made.
  void SetUp() override {
    char tmpl[] = "/tmp/kx_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/t.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode writes the bytes without newline translation; the temporary stream closes at the
  // end of the statement, so the file is complete before the next call.
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  // Reads the file back byte for byte, so tests can compare exact output including CR characters.
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_, path_;
};

// Expected rules: section and key names match case-insensitively, and keys and values are trimmed.
// A ';' line is a comment, a line without '=' is skipped, keys before any header are unreachable,
// and keys under the later "[ ctalocal ]" header are not found. Matching quotes are stripped but a
// lone one stays, the first duplicate wins, and CR, LF or CRLF each end a line. Bytes above 127
// come back unchanged.
TEST_F(IniFileTest, ShouldLookUpValuesByTheLayoutRules) {
  Put("top=before any section\r\n"
      "[CTALOCAL]\r\n"
      "  Port = 9001  \r\n"
      "; Cipher=commented\r\n"
      "noequals\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "Dup=first\r\n"
      "DUP=second\r\n"
      "Gbk=\xd5\xcb\xba\xc5\r\n"
      "[ ctalocal ]\r\n"
      "Later=hidden\r\n"
      "[Other]\nLf=1\rCr=2\n"
      "[broken\r\n"
      "Tail=yes\r\n");
  struct Case { const char* section; const char* key; const char* want; } cases[] = {
      {"CTALOCAL", "Port", "9001"},       {"ctalocal", "PORT", "9001"},
      {"CTALOCAL", "Quoted", "  padded  "}, {"CTALOCAL", "Single", "x"},
      {"CTALOCAL", "Half", "\"open"},      {"CTALOCAL", "Empty", ""},
      {"CTALOCAL", "Dup", "first"},        {"CTALOCAL", "Gbk", "\xd5\xcb\xba\xc5"},
      {"CTALOCAL", "Cipher", "DEF"},       {"CTALOCAL", "; Cipher", "DEF"},
      {"CTALOCAL", "noequals", "DEF"},     {"CTALOCAL", "Later", "DEF"},
      {"", "top", "DEF"},                  {"Other", "Lf", "1"},
      {"Other", "Cr", "2"},                {"Missing", "Port", "DEF"},
      {"CTALOCAL", "", "DEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetProfileString(path_, c.section, c.key, "DEF"), c.want) << c.section << "/" << c.key;
  // An unterminated "[" line is no header: what follows stays in the section before it.
  EXPECT_EQ(GetProfileString(path_, "Other", "Tail", "DEF"), "yes");
  EXPECT_EQ(GetProfileString(path_, "broken", "Tail", "DEF"), "DEF");
}

// ReadInt takes the leading number, clamps it to the int range and gives 0 when no digits start
// the value. ReadIntStrict accepts only a whole valid number, returning the default -1 otherwise.
// Both read 0x hex, only the strict form reads $ hex, and an empty value gives the default in
// both.
TEST_F(IniFileTest, ShouldReadIntegersLikeTheProfileCalls) {
  struct Case { const char* value; int lenient; int strict; } cases[] = {
      {"8507", 8507, 8507},       {"-12", -12, -12},         {"+7", 7, 7},
      {"12abc", 12, -1},          {"abc", 0, -1},            {"", -1, -1},
      {"0x1F", 31, 31},           {"$1F", 0, 31},            {"0x", 0, -1},
      {"2147483647", INT_MAX, INT_MAX}, {"2147483648", INT_MAX, -1},
      {"-2147483648", INT_MIN, INT_MIN}, {"99999999999999999999999", INT_MAX, -1},
      {"-99999999999999999999999", INT_MIN, -1},
  };
  for (const auto& c : cases) {
    IniFile f = IniFile::FromText(std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(f.ReadInt("S", "K", -1), c.lenient) << c.value;
    EXPECT_EQ(f.ReadIntStrict("S", "K", -1), c.strict) << c.value;
  }
  EXPECT_EQ(GetProfileInt(path_, "S", "K", 42), 42);  // no file at all
}

// A missing file, a missing parent folder and a directory in the file's place all give the
// default; Load still tells missing from unreadable.
TEST_F(IniFileTest, ShouldGiveDefaultsForMissingOrUnreadableFiles) {
  EXPECT_EQ(GetProfileString(dir_ + "/none.ini", "A", "B", "d"), "d");
  EXPECT_EQ(GetProfileString(dir_ + "/no/such/dir.ini", "A", "B", "d"), "d");
  EXPECT_EQ(GetProfileString(dir_, "A", "B", "d"), "d");  // a folder
  IniFile f;
  EXPECT_EQ(f.Load(dir_ + "/none.ini"), IniFile::LoadResult::kMissing);
  EXPECT_EQ(f.Load(dir_), IniFile::LoadResult::kUnreadable);
  // Writing over something unreadable must fail rather than replace it.
  EXPECT_FALSE(WriteProfileString(dir_, "A", "B", "c"));
  EXPECT_TRUE(fs::is_directory(dir_));
}

// A found key keeps its spelling and the text up to '=' but gets the new value right after it, as
// in "AccountNum =3". A new key goes after the section's last key line, ahead of the blank line. A
// new section is appended at the end, with the file's CRLF endings throughout.
TEST_F(IniFileTest, ShouldKeepEveryOtherLineWhenWriting) {
  const std::string original =
      "; relay settings\r\n"
      "[CTALOCAL]\r\n"
      "AccountNum = 2\r\n"
      "Port=8507\r\n"
      "\r\n"
      "[CTAACCOUNT01]\r\n"
      "Account=1001\r\n";
  Put(original);
  ASSERT_TRUE(WriteProfileString(path_, "ctalocal", "ACCOUNTNUM", "3"));
  ASSERT_TRUE(WriteProfileString(path_, "CTALOCAL", "Cipher", "ab12"));
  ASSERT_TRUE(WriteProfileString(path_, "CTAACCOUNT02", "Account", "1002"));
  EXPECT_EQ(Get(),
            "; relay settings\r\n"
            "[CTALOCAL]\r\n"
            "AccountNum =3\r\n"
            "Port=8507\r\n"
            "Cipher=ab12\r\n"
            "\r\n"
            "[CTAACCOUNT01]\r\n"
            "Account=1001\r\n"
            "[CTAACCOUNT02]\r\n"
            "Account=1002\r\n");
  EXPECT_EQ(GetProfileInt(path_, "CTALOCAL", "Accountnum", 0), 3);
}

// y=2 is appended with LF to match the existing x=1, while new.ini, which did not exist, is
// created with CRLF.
TEST_F(IniFileTest, ShouldKeepTheFilesLineEndingAndCreateNewFilesWithCrLf) {
  Put("[A]\nx=1\n");
  ASSERT_TRUE(WriteProfileString(path_, "A", "y", "2"));
  EXPECT_EQ(Get(), "[A]\nx=1\ny=2\n");
  std::string fresh = dir_ + "/new.ini";
  ASSERT_TRUE(WriteProfileString(fresh, "S", "K", "V"));
  std::ifstream in(fresh, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[S]\r\nK=V\r\n");
}

// Each case has an empty section or key, an '=' in the key, a line break or NUL, or a key that
// would read back as a header or comment; all must return false and leave the file byte-for-byte
// unchanged.
TEST_F(IniFileTest, ShouldRefuseWritesThatWouldBreakTheFile) {
  Put("[A]\r\nx=1\r\n");
  struct Case { const char* section; std::string key; std::string value; } cases[] = {
      {"", "k", "v"},         {"A", "", "v"},          {"A", "k=j", "v"},
      {"A", "k", "v\r\nB=2"}, {"A", "k\n", "v"},       {"A\n[B]", "k", "v"},
      {"A", "[k]", "v"},      {"A", ";k", "v"},        {"A", "k", std::string("v\0w", 3)},
  };
  for (const auto& c : cases) EXPECT_FALSE(WriteProfileString(path_, c.section, c.key, c.value)) << c.key;
  EXPECT_EQ(Get(), "[A]\r\nx=1\r\n");
}

// Deleting an absent key or section still succeeds and names match case-insensitively; a directory
// in the file's place makes the delete fail.
TEST_F(IniFileTest, ShouldDeleteKeysAndSections) {
  Put("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[C]\r\nw=4\r\n");
  EXPECT_TRUE(DeleteProfileKey(path_, "a", "X"));
  EXPECT_TRUE(DeleteProfileKey(path_, "A", "absent"));
  EXPECT_TRUE(DeleteProfileSection(path_, "b"));
  EXPECT_TRUE(DeleteProfileSection(path_, "absent"));
  EXPECT_EQ(Get(), "[A]\r\ny=2\r\n[C]\r\nw=4\r\n");
  EXPECT_FALSE(DeleteProfileSection(dir_, "A"));  // unreadable: reported, not ignored
}

// Names are listed once each in first-seen order and spelling: the later [ctaoption] header and
// the key if2001 add nothing, and keys under that later header are not listed.
TEST_F(IniFileTest, ShouldEnumerateSectionsAndKeysOnce) {
  Put("[CTAOPTION]\r\nIF2001=1,0,2,3\r\nif2001=dup\r\nRB01=a,b,c,d\r\n[Second]\r\n[ctaoption]\r\nlater=x\r\n");
  EXPECT_EQ(GetProfileSectionNames(path_), (std::vector<std::string>{"CTAOPTION", "Second"}));
  EXPECT_EQ(GetProfileKeys(path_, "ctaoption"), (std::vector<std::string>{"IF2001", "RB01"}));
  EXPECT_TRUE(GetProfileKeys(path_, "none").empty());
}

// Mode 0600 must survive the write, and exactly one regular file must remain in the directory
// afterwards.
TEST_F(IniFileTest, ShouldKeepPermissionsAndLeaveNoTemporaryFiles) {
  Put("[A]\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  ASSERT_TRUE(WriteProfileString(path_, "A", "k", "v"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(IniFileTest, ShouldReportSavesThatCannotHappen) {
  IniFile f = IniFile::FromText("[A]\r\nk=v\r\n");
  EXPECT_FALSE(f.Save(dir_ + "/no/such/folder/x.ini"));
  EXPECT_FALSE(f.Save(dir_));  // a folder stays a folder
  EXPECT_TRUE(fs::is_directory(dir_));
  // The free function reports the same failure rather than creating the missing folders.
  EXPECT_FALSE(WriteProfileString(dir_ + "/no/such/folder/x.ini", "A", "k", "v"));
}

// EditProfile saves only when the callback returns true: the first Set is discarded, while the
// second call writes both changes, with section B appended.
TEST_F(IniFileTest, ShouldApplySeveralChangesAtOnceThroughEdit) {
  Put("[A]\r\nk=1\r\n");
  EXPECT_FALSE(EditProfile(path_, [](IniFile& d) { d.Set("A", "k", "2"); return false; }));
  EXPECT_EQ(Get(), "[A]\r\nk=1\r\n");
  EXPECT_TRUE(EditProfile(path_, [](IniFile& d) { return d.Set("A", "k", "2") && d.Set("B", "j", "3"); }));
  EXPECT_EQ(Get(), "[A]\r\nk=2\r\n[B]\r\nj=3\r\n");
}

// (i*131+7)&0xff steps through all 256 byte values, 16 times each, including NUL, CR and LF, and
// the text ends in a bare '['. Parsing must not crash, Set must still work, and the new value must
// survive a round trip through Text and FromText.
TEST_F(IniFileTest, ShouldSurviveHostileBytes) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xff);
  junk += "\n[";  // an unterminated header at the very end
  IniFile f = IniFile::FromText(junk);
  (void)f.Sections();
  (void)f.ReadString("A", "B", "");
  EXPECT_TRUE(f.Set("New", "k", "v"));
  IniFile g = IniFile::FromText(f.Text());
  EXPECT_EQ(g.ReadString("New", "k", ""), "v");
}

// Four threads each write 25 keys into their own section of one file at once; every section must
// end with all 25, so concurrent read, edit and save cycles must not drop each other's changes.
TEST(IniFileConcurrentTest, ShouldNotLoseWritesFromSeveralThreads) {
  char tmpl[] = "/tmp/kx_ini_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/c.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Return values are ignored; a lost write shows up only in the key counts checked after the
      // join.
      for (int i = 0; i < 25; ++i)
        WriteProfileString(path, "S" + std::to_string(t), "K" + std::to_string(i), std::to_string(i));
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(GetProfileKeys(path, "S" + std::to_string(t)).size(), 25u);
  // This test has no fixture, so it removes its own directory.
  fs::remove_all(tmpl);
}

}  // namespace
