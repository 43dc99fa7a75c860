// Login frames byte for byte, version numbers, and the answers' checks.
#include <gtest/gtest.h>

#include <cstring>

#include "channel/FrameFormat.h"
#include "channel/LoginFrames.h"

namespace kx::channel {
namespace {

// The three parts combine as the first times 1,000,000, plus the second times 10,000, plus the
// third, so 6.1.008 gives 6,010,008. Fewer than three parts, letters, or a first part of 3000 give
// -1. Extra parts are ignored and a leading minus is kept.
TEST(LoginFramesTest, ShouldReadVersionTexts) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {{"6.1.008", 6010008}, {"0.0.0", 0}, {"6.1", -1}, {"", -1}, {"a.b.c", -1}, {"1.2.3.4", 1020003},
               {"3000.0.0", -1}, {"-1.0.0", -1000000}};
  for (const auto& c : cases) EXPECT_EQ(VersionNumber(c.text), c.number) << c.text;
}

TEST(LoginFramesTest, ShouldBuildTheNewLoginByteForByte) {
  NewLoginFields f;
  f.ad = true;
  f.user = "abcdefghijklmnopq";  // 17: cut to 15
  f.password = "secret";
  f.mark = 0;
  f.version = 6010008;
  f.firstNumber = 0x01020304;
  f.secondNumber = 12345;
  f.macText = "001122aabbcc";
  f.clientText = "client";
  f.flag = 7;
  std::vector<uint8_t> b = BuildNewLogin(f);
  // The expected frame starts all zero, and each put or text call below fills in only the bytes
  // the fields set.
  std::vector<uint8_t> want(262, 0);
  auto put = [&](size_t at, std::initializer_list<uint8_t> v) { std::copy(v.begin(), v.end(), want.begin() + at); };
  auto text = [&](size_t at, const char* s) { std::memcpy(&want[at], s, std::strlen(s)); };
  put(0, {':', 230, 2, 1});       // 258
  put(4, {3, 1});                  // 259: bAD set
  put(6, {0, 1, 0, 0});            // 256
  // The user is cut to its first 15 characters.
  text(10, "abcdefghijklmno");
  text(42, "secret");
  put(74, {0xE8, 3, 0, 0});        // 1000
  put(78, {0, 0, 0, 0});           // history mark
  put(82, {0x98, 0xB4, 0x5B, 0});  // 6,010,008
  text(111, "12345");
  put(124, {4, 3, 2, 1});
  text(128, "bbcc");               // characters 8.. of the MAC text, then its NUL
  text(134, "client");
  want[166] = 7;
  EXPECT_EQ(b, want);

  // In the second build, clearing bAD drops byte 4 to 1 and the mark lands at offset 78. A zero
  // second number and an empty MAC text leave their fields all zero rather than writing any text.
  f.ad = false;
  f.secondNumber = 0;
  f.macText.clear();
  f.mark = 1;
  b = BuildNewLogin(f);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[5], 1);
  EXPECT_EQ(b[78], 1);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 111, b.begin() + 123), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.begin() + 134), std::vector<uint8_t>(6, 0));
}

TEST(LoginFramesTest, ShouldBuildTheOlderLoginByteForByte) {
  // In a 333-byte frame, the name is cut to 12 characters at offset 8 and the password starts at
  // offset 21.
  std::vector<uint8_t> b = BuildOldLogin("averyverylongname", "pw");
  ASSERT_EQ(b.size(), 333u);
  std::vector<uint8_t> want(333, 0);
  want[0] = ':';
  want[1] = 18;
  want[2] = 0x49;  // 329
  want[3] = 1;
  std::memcpy(&want[8], "averyverylon", 12);
  std::memcpy(&want[21], "pw", 2);
  want[34] = 8;
  want[36] = 1;
  EXPECT_EQ(b, want);
}

// Builds a type 230 reply whose length field counts the two kind bytes plus infoBytes. The status
// is written only when the information reaches kReplyStatusOffset plus 4 bytes.
std::vector<uint8_t> Reply(uint16_t kind, int status, size_t infoBytes) {
  std::vector<uint8_t> f(6 + infoBytes, 0);
  f[0] = ':';
  f[1] = 230;
  PutLe16(&f[2], static_cast<uint16_t>(2 + infoBytes));
  PutLe16(&f[4], kind);
  if (infoBytes >= kReplyStatusOffset + 4) PutLe32(&f[6 + kReplyStatusOffset], static_cast<uint32_t>(status));
  return f;
}

TEST(LoginFramesTest, ShouldJudgeAReplyOnlyWhenItHoldsItsKindAndStatus) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool valid;
    int status;
    size_t info;
  } cases[] = {
      {"kind 0x4101", Reply(0x4101, 0, 2300), true, 0, 2300},
      {"kind 0x4103 refused", Reply(0x4103, 1, 2300), true, 1, 2300},
      {"other kind", Reply(0x4102, 0, 2300), false, 0, 0},
      {"just long enough for the status", Reply(0x4101, 9, 1635), true, 9, 1635},
      {"one byte too short", Reply(0x4101, 0, 1634), false, 0, 0},
      {"no kind", std::vector<uint8_t>{':', 230, 0, 0}, false, 0, 0},
      {"longer than the information", Reply(0x4101, 2, 2400), true, 2, 2300},
  };
  // The 1635 and 1634 cases show that a reply is valid only when its information holds the whole
  // status. The 2400 case shows that infoLength is capped at 2300.
  for (const auto& c : cases) {
    LoginReply r = ParseLoginReply(c.frame.data(), c.frame.size());
    EXPECT_EQ(r.valid, c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.infoLength, c.info) << c.name;
  }
}

TEST(LoginFramesTest, ShouldKeepOnlyServerEntriesThatAreSafeToWrite) {
  // Only the first and fifth entries survive; the empty one, the one holding a line break and the
  // bracketed one are dropped.
  const char* entries[] = {"10.0.0.1", "", "bad\r\nkey=1", "[x]", "10.0.0.2"};
  std::vector<uint8_t> f(4 + 6 * 20, 0);
  f[0] = ':';
  f[1] = 160;
  // A length of 127 data bytes covers six whole 20-byte entries and seven bytes left over.
  PutLe16(&f[2], 6 * 20 + 7);  // a ragged tail is not an entry
  for (int i = 0; i < 5; ++i) std::memcpy(&f[4 + i * 20], entries[i], std::strlen(entries[i]));
  // The sixth entry fills all 20 bytes with no NUL and is dropped too.
  std::memset(&f[4 + 5 * 20], 'x', 20);  // no terminating NUL
  EXPECT_EQ(ParseServerList(f.data(), f.size()), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  // An entry count past the frame's end reads nothing beyond it.
  PutLe16(&f[2], 60 * 20);
  // Passing only one entry's worth of bytes limits the parse to that entry, whatever the length
  // field claims.
  EXPECT_EQ(ParseServerList(f.data(), 4 + 20), (std::vector<std::string>{"10.0.0.1"}));
}

}  // namespace
}  // namespace kx::channel
