/*
 * Checks the engine helpers against OpenSSL using the same built-in key. It covers the user id
 * cipher, its 16-char cut and its refusals, and the log line padding, which is decrypted back and
 * compared with the text, the zero fill and the trailing CR LF. Each test starts from a cipher set
 * up by InitEngineCipher.
 */
#include "cipher/EngineCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher/HexCodec.h"
#include "support/CipherTestUtil.h"

namespace kx::cipher {
namespace {

using testing::Bytes;

// Copies the engine key for use by the OpenSSL reference.
Bytes EngineKey() { return Bytes(kEngineKey, kEngineKey + kEngineKeyLength); }

class EngineCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitEngineCipher(cipher_), kCipherOk); }
  CBlockCipher cipher_;
};

TEST_F(EngineCipherTest, ShouldEncipherTheUserIdAsOpenSslDoes) {
  char out[40];
  ASSERT_EQ(EncipherUserName(cipher_, "8801234", out, sizeof out), 1);
  Bytes block(16, 0);
  // The reference block is the id's 7 chars followed by 9 zero bytes.
  std::memcpy(block.data(), "8801234", 7);
  Bytes want = testing::OpenSslCrypt(kModeEcb, EngineKey(), {}, block, true);
  char wantHex[33];
  ASSERT_EQ(HexEncode(want.data(), 16, wantHex, sizeof wantHex), 32);
  EXPECT_STREQ(out, wantHex);
  EXPECT_EQ(std::strlen(out), 32u);
}

TEST_F(EngineCipherTest, ShouldUseOnlyTheFirstSixteenCharsOfTheUserId) {
  char longName[40], shortName[40];
  ASSERT_EQ(EncipherUserName(cipher_, "ABCDEFGHIJKLMNOPQRST", longName, sizeof longName), 1);
  ASSERT_EQ(EncipherUserName(cipher_, "ABCDEFGHIJKLMNOP", shortName, sizeof shortName), 1);
  EXPECT_STREQ(longName, shortName);
  // 15 chars differ from 16 in the last byte of the block, so the cipher text differs.
  ASSERT_EQ(EncipherUserName(cipher_, "ABCDEFGHIJKLMNO", shortName, sizeof shortName), 1);
  EXPECT_STRNE(longName, shortName);
}

TEST_F(EngineCipherTest, ShouldWriteNothingForAnEmptyIdOrShortBuffer) {
  char out[40];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(EncipherUserName(cipher_, "", out, sizeof out), 0);
  EXPECT_EQ(EncipherUserName(cipher_, nullptr, out, sizeof out), 0);
  // 32 chars of room leave none for the terminator.
  EXPECT_EQ(EncipherUserName(cipher_, "user", out, 32), 0);
  EXPECT_EQ(EncipherUserName(CBlockCipher(), "user", out, sizeof out), 0);
  // None of the refusals wrote to out.
  EXPECT_EQ(out[0], 'x');
}

TEST_F(EngineCipherTest, ShouldPadLogLinesToWholeBlocksEndingInCrLf) {
  struct Case { size_t textLength; size_t padded; };
  // 15 and 31 need an extra block because CR LF no longer fits; 1023 and 5000 are clamped before
  // padding.
  const Case cases[] = {{0, 16},   {1, 16},   {13, 16},  {14, 16},   {15, 32},   {16, 32},
                        {30, 32},  {31, 48},  {1007, 1024}, {1008, 1024}, {1021, 1024},
                        {1022, 1024}, {1023, 1024}, {5000, 1024}};
  const std::string source(5000, 'q');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textLength);
    EXPECT_EQ(LogLinePaddedLength(c.textLength), c.padded);
    uint8_t out[kLogLineMaxBytes + 1];
    // A marker at out[padded] must survive, which shows nothing is written past the given
    // capacity.
    out[c.padded] = 0xEE;
    ASSERT_EQ(EncipherLogLine(cipher_, source.data(), c.textLength, out, c.padded), static_cast<int>(c.padded));
    EXPECT_EQ(out[c.padded], 0xEE);
    Bytes plain = testing::OpenSslCrypt(kModeEcb, EngineKey(), {}, Bytes(out, out + c.padded), false);
    // Only the clamped text length appears in the plain text.
    const size_t kept = c.textLength < kLogLineMaxText ? c.textLength : kLogLineMaxText;
    Bytes want(c.padded, 0);
    std::memcpy(want.data(), source.data(), kept);
    want[c.padded - 2] = '\r';
    want[c.padded - 1] = '\n';
    EXPECT_EQ(plain, want);
  }
}

TEST_F(EngineCipherTest, ShouldRefuseALogBufferTooSmall) {
  uint8_t out[32];
  // 15 chars need 32 bytes, so a capacity of 31 is one short.
  EXPECT_EQ(EncipherLogLine(cipher_, "fifteen chars..", 15, out, 31), kBadArgument);
  EXPECT_EQ(EncipherLogLine(CBlockCipher(), "x", 1, out, sizeof out), kNotInitialized);
}

}  // namespace
}  // namespace kx::cipher
