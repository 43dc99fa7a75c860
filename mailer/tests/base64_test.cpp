/*
 * Tests the mailer's base64 encoder against known vectors, its line breaking, a round trip through
 * the test decoder, and its refusal of a short output buffer. Encode sizes the output with
 * Base64EncodedSize and expects the encoder to fill it exactly.
 */
#include "mailer/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Base64Decode.h"

namespace kx::mailer {
namespace {

std::string Encode(const std::string& in) {
  std::string out(Base64EncodedSize(in.size()), '\0');
  long n = Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), out.size());
  EXPECT_EQ(n, static_cast<long>(out.size()));
  return out;
}

using testing::Base64Decode;

TEST(MailerBase64Test, ShouldMatchKnownVectors) {
  const struct { std::string in, out; } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"kxerror", "a3hlcnJvcg=="}, {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in;
}

TEST(MailerBase64Test, ShouldBreakEveryFullLineAndLeaveTheShortLastLineOpen) {
  // A full line is 76 characters plus CRLF, 78 bytes in all. For example, 54 bytes fit in 72
  // characters with no break, while 55 to 57 bytes fill exactly 76 characters and already get the
  // break. 58 bytes add a tail "AA==" for the one byte left over.
  const struct { size_t bytes; size_t fullLines; std::string tail; } cases[] = {
      {54, 0, std::string(72, 'A')}, {55, 1, ""}, {56, 1, ""}, {57, 1, ""}, {58, 1, "AA=="}, {114, 2, ""}, {57000, 1000, ""}, {57001, 1000, "AA=="}, {57002, 1000, "AAA="},
  };
  for (const auto& c : cases) {
    std::string text = Encode(std::string(c.bytes, '\0'));
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(text.size(), c.fullLines * 78 + c.tail.size());
    for (size_t i = 0; i < c.fullLines; ++i) {
      EXPECT_EQ(text.substr(i * 78 + 76, 2), "\r\n");
      EXPECT_EQ(text.substr(i * 78, 76).find_first_of("\r\n"), std::string::npos);
    }
    std::string bare;
    for (char ch : text)
      if (ch != '\r' && ch != '\n') bare.push_back(ch);
    // With the breaks removed, padding may appear only in the last two characters; when there is
    // no padding, find returns npos and the check passes.
    EXPECT_GE(bare.find('='), bare.size() >= 2 ? bare.size() - 2 : 0) << "padding only at the very end";
    EXPECT_EQ(text.substr(c.fullLines * 78), c.tail);
  }
}

TEST(MailerBase64Test, ShouldRoundTripRandomBytesOfEverySmallLength) {
  // A fixed seed makes every run use the same bytes.
  std::mt19937 rng(7);
  for (size_t n = 0; n < 400; ++n) {
    std::string in(n, '\0');
    for (char& ch : in) ch = static_cast<char>(rng());
    ASSERT_EQ(Base64Decode(Encode(in)), in) << n;
  }
}

TEST(MailerBase64Test, ShouldRefuseASmallBufferWithoutTouchingIt) {
  const std::string in = std::string(120, 'x');
  const size_t need = Base64EncodedSize(in.size());
  for (size_t cap = 0; cap <= need; ++cap) {
    // One guard byte past cap shows any write beyond the stated capacity.
    std::vector<char> out(cap + 1, '#');
    long n = Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), cap);
    if (cap < need) {
      EXPECT_EQ(n, -1) << cap;
      // A short buffer must give -1 and leave every byte as it was.
      EXPECT_EQ(std::string(out.begin(), out.end()), std::string(cap + 1, '#')) << cap;
    } else {
      EXPECT_EQ(n, static_cast<long>(need));
    }
    EXPECT_EQ(out[cap], '#') << "wrote past the end at cap " << cap;
  }
}

}  // namespace
}  // namespace kx::mailer
