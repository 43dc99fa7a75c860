#include "cipher/HexCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kx::cipher {
namespace {

TEST(HexCodecTest, ShouldEncodeUpperCaseWithTerminator) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x9C};
  char out[9];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(HexEncode(bytes, 2, out, 5), 4);
  EXPECT_STREQ(out, "0AFF");
  ASSERT_EQ(HexEncode(bytes, 4, out, sizeof out), 8);
  EXPECT_STREQ(out, "0AFF009C");
}

TEST(HexCodecTest, ShouldRefuseAnEncodeBufferOneCharShort) {
  const uint8_t bytes[] = {1, 2, 3};
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(HexEncode(bytes, 3, out, 6), -1);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(HexEncode(bytes, 3, nullptr, 7), -1);
  ASSERT_EQ(HexEncode(bytes, 0, out, 1), 0);
  EXPECT_EQ(out[0], '\0');
}

TEST(HexCodecTest, ShouldDecodeByThePairStopRule) {
  struct Case { std::string text; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {"0AFF", {0x0A, 0xFF}},
      {"1G2B", {0x01, 0x2B}},        // "G" ends its pair; the digit before it counts
      {"G12B", {0x00, 0x2B}},        // no digit before the stop: zero
      {"0aFF", {0x00, 0xFF}},        // lower case is not a digit
      {"A 7F", {0x0A, 0x7F}},
      {"ABC", {0xAB}},               // odd last digit ignored
      {std::string("AB\0DEF", 6), {0xAB}},      // terminator at a pair's start ends the text
      {std::string("ABC\0EF", 6), {0xAB, 0x0C}}, // terminator inside a pair: the pair keeps C
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An exactly sized heap copy so that any read past the length shows up under ASan.
    std::unique_ptr<char[]> exact(new char[c.text.size() + 1]);
    std::memcpy(exact.get(), c.text.data(), c.text.size());
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    int n = HexDecode(exact.get(), c.text.size(), out, sizeof out);
    ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    EXPECT_EQ(out[n], 0xEE);
  }
}

TEST(HexCodecTest, ShouldNeverWritePastTheOutputCapacity) {
  const char text[] = "0102030405";
  for (size_t cap = 0; cap <= 6; ++cap) {
    SCOPED_TRACE(cap);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    int n = HexDecode(text, 10, out, cap);
    EXPECT_EQ(n, static_cast<int>(cap < 5 ? cap : 5));
    EXPECT_EQ(out[n], 0xEE);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], i + 1);
  }
}

TEST(HexCodecTest, ShouldNotReadPastTheGivenLength) {
  // Only the first 3 chars are given: one pair, the odd "3" ignored, the rest never read.
  std::unique_ptr<char[]> exact(new char[3]{'1', '2', '3'});
  uint8_t out[4] = {};
  EXPECT_EQ(HexDecode(exact.get(), 3, out, sizeof out), 1);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(HexDecode(nullptr, 4, out, sizeof out), -1);
  EXPECT_EQ(HexDecode(nullptr, 0, out, sizeof out), 0);
}

}  // namespace
}  // namespace kx::cipher
