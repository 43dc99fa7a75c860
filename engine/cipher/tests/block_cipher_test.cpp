/*
 * Tests CBlockCipher against published FIPS-197 vectors and against OpenSSL run on the same data,
 * for 16, 24 and 32-byte keys in the ECB, CBC and CFB modes. The parameterised suite runs each
 * check twice, with the fast path requested and with the table rounds, so both must give the same
 * results. Other tests cover how the chain carries across calls and is reset, in-place buffers,
 * the hex block helpers, and the status and text returned for each misuse.
 */
#include "cipher/BlockCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/CipherTestUtil.h"

namespace kx::cipher {
namespace {

using testing::Bytes;
using testing::FromHex;
using testing::OpenSslCrypt;
using testing::RandomBytes;

// Both round implementations must give the same results; every check runs on each.
class BlockCipherTest : public ::testing::TestWithParam<bool> {
 protected:
  // Sets the fast-path request from the parameter, then keys the object; an empty chain vector is
  // passed as a null pointer.
  CBlockCipher Make(const Bytes& key, const Bytes& chain = {}, int blockSize = 16) {
    CBlockCipher c;
    c.UseFastPath(GetParam());
    EXPECT_EQ(c.MakeKey(key.data(), chain.empty() ? nullptr : chain.data(), static_cast<int>(key.size()),
                        blockSize), kCipherOk);
    return c;
  }
};

// Names the two instances Tables and FastPath in test output.
INSTANTIATE_TEST_SUITE_P(Rounds, BlockCipherTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "FastPath" : "Tables"; });

TEST_P(BlockCipherTest, ShouldUseTheProcessorPathOnlyWhenAskedAndAvailable) {
  CBlockCipher c = Make(Bytes(16, 7));
#if defined(__x86_64__)
  // The fast path is active only when requested and when the CPU reports AES instructions.
  EXPECT_EQ(c.FastPathActive(), GetParam() && __builtin_cpu_supports("aes"));
#endif
  CBlockCipher wide = Make(Bytes(16, 7), {}, 24);
  // A 24-byte block never takes the fast path, even when it is requested.
  EXPECT_FALSE(wide.FastPathActive());
}

TEST_P(BlockCipherTest, ShouldMatchFips197Vectors) {
  struct Case { const char* key; const char* plain; const char* cipher; int rounds; };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32", 10},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CBlockCipher cipher = Make(FromHex(c.key));
    // Rounds follow key length: 10, 12 and 14 for 16, 24 and 32 bytes.
    EXPECT_EQ(cipher.Rounds(), c.rounds);
    Bytes in = FromHex(c.plain), out(16), back(16);
    ASSERT_EQ(cipher.EncryptBlock(in.data(), out.data()), kCipherOk);
    EXPECT_EQ(out, FromHex(c.cipher));
    ASSERT_EQ(cipher.DecryptBlock(out.data(), back.data()), kCipherOk);
    EXPECT_EQ(back, in);
  }
}

// Random keys, chains and data in every key length and mode, split over several calls so the
// chain must carry from one call to the next, against OpenSSL in the same run.
TEST_P(BlockCipherTest, ShouldMatchOpenSslInEveryModeAndKeyLength) {
  // A fixed seed makes any failure reproduce.
  std::mt19937 rng(20261212);
  for (int keyBytes : {16, 24, 32}) {
    for (int mode : {kModeEcb, kModeCbc, kModeCfb}) {
      for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(::testing::Message() << "key " << keyBytes << " mode " << mode << " trial " << trial);
        Bytes key = RandomBytes(rng, keyBytes), iv = RandomBytes(rng, 16);
        // Uses between 1 and 40 whole blocks, since OpenSSL runs with padding off.
        Bytes plain = RandomBytes(rng, 16 * (1 + rng() % 40));
        Bytes expected = OpenSslCrypt(mode, key, iv, plain, true);
        CBlockCipher enc = Make(key, iv);
        Bytes got(plain.size());
        // split is a block multiple from 0 to the full length, so either call may be skipped. When
        // both run, the second must continue from the chain the first left.
        size_t split = 16 * (rng() % (plain.size() / 16 + 1));
        if (split > 0) {
          // Encrypt returns the number of blocks it processed.
          ASSERT_EQ(enc.Encrypt(plain.data(), got.data(), split, mode), static_cast<int>(split / 16));
        }
        if (split < plain.size()) {
          ASSERT_GT(enc.Encrypt(plain.data() + split, got.data() + split, plain.size() - split, mode), 0);
        }
        EXPECT_EQ(got, expected);

        // A fresh object starts from the IV, so it decrypts the whole text in one call.
        CBlockCipher dec = Make(key, iv);
        Bytes back(plain.size());
        ASSERT_EQ(dec.Decrypt(expected.data(), back.data(), expected.size(), mode),
                  static_cast<int>(plain.size() / 16));
        EXPECT_EQ(back, plain);
      }
    }
  }
}

TEST_P(BlockCipherTest, ShouldWorkInPlaceInEveryMode) {
  std::mt19937 rng(7);
  for (int mode : {kModeEcb, kModeCbc, kModeCfb}) {
    SCOPED_TRACE(mode);
    Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16), plain = RandomBytes(rng, 160);
    Bytes expected = OpenSslCrypt(mode, key, iv, plain, true);
    CBlockCipher c = Make(key, iv);
    Bytes buf = plain;
    // 160 bytes are 10 blocks.
    ASSERT_EQ(c.Encrypt(buf.data(), buf.data(), buf.size(), mode), 10);
    EXPECT_EQ(buf, expected);
    // Encryption moved the chain, so it is reset to the IV before decrypting.
    ASSERT_EQ(c.ResetChain(), kCipherOk);
    ASSERT_EQ(c.Decrypt(buf.data(), buf.data(), buf.size(), mode), 10);
    EXPECT_EQ(buf, plain);
  }
}

TEST_P(BlockCipherTest, ShouldKeepEcbIndependentOfTheChainAndResetTheChain) {
  std::mt19937 rng(11);
  Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16), data = RandomBytes(rng, 64);
  CBlockCipher c = Make(key, iv);
  Bytes ecb1(64), ecb2(64), cbc1(64), cbc2(64), scratch(64);
  ASSERT_EQ(c.Encrypt(data.data(), ecb1.data(), 64, kModeEcb), 4);
  ASSERT_EQ(c.Encrypt(data.data(), cbc1.data(), 64, kModeCbc), 4);
  ASSERT_EQ(c.Encrypt(data.data(), ecb2.data(), 64, kModeEcb), 4);
  // ECB run between the CBC calls gives the same blocks both times, so it neither reads nor moves
  // the chain.
  EXPECT_EQ(ecb1, ecb2);
  // The chain advanced: the same data again gives other blocks until the chain is reset.
  ASSERT_EQ(c.Encrypt(data.data(), scratch.data(), 64, kModeCbc), 4);
  EXPECT_NE(scratch, cbc1);
  ASSERT_EQ(c.ResetChain(), kCipherOk);
  ASSERT_EQ(c.Encrypt(data.data(), cbc2.data(), 64, kModeCbc), 4);
  // After the reset, CBC repeats its first output.
  EXPECT_EQ(cbc2, cbc1);
}

// A key whose first byte is zero is still accepted, and it encrypts as OpenSSL does.
TEST_P(BlockCipherTest, ShouldAcceptAKeyWhoseFirstByteIsZero) {
  Bytes key(16, 0);
  key[5] = 0x42;
  CBlockCipher c = Make(key);
  EXPECT_TRUE(c.IsInitialized());
  Bytes in(16, 1), out(16);
  ASSERT_EQ(c.EncryptBlock(in.data(), out.data()), kCipherOk);
  EXPECT_EQ(out, OpenSslCrypt(kModeEcb, key, {}, in, true));
}

TEST(BlockCipherMisuseTest, ShouldReportEachMisuseWithItsText) {
  const uint8_t key[32] = {1};
  uint8_t data[48] = {}, out[48] = {};
  CBlockCipher fresh;
  struct Case { const char* what; int status; const char* text; };
  CBlockCipher ready;
  ASSERT_EQ(ready.MakeKey(key, nullptr, 16, 16), kCipherOk);
  // Each status is computed while the array is built, before the loop checks it. The misuse calls
  // run on unkeyed objects or on the keyed ready object.
  const Case cases[] = {
      {"null key", CBlockCipher().MakeKey(nullptr, nullptr, 16, 16), "Empty key"},
      {"zero-length key", CBlockCipher().MakeKey(key, nullptr, 0, 16), "Empty key"},
      {"key length 20", CBlockCipher().MakeKey(key, nullptr, 20, 16), "Incorrect key length"},
      {"block size 8", CBlockCipher().MakeKey(key, nullptr, 16, 8), "Incorrect block length"},
      {"encrypt before setup", fresh.Encrypt(data, out, 16, kModeEcb), "Object not Initialized"},
      {"block before setup", fresh.EncryptBlock(data, out), "Object not Initialized"},
      {"reset before setup", fresh.ResetChain(), "Object not Initialized"},
      {"hex before setup", fresh.HexToDecryptedBlock("00", 2, out), "Object not Initialized"},
      {"24 bytes, 16-byte block", ready.Encrypt(data, out, 24, kModeEcb), "Data not multiple of Block Size"},
      {"zero length", ready.Decrypt(data, out, 0, kModeCbc), "Data not multiple of Block Size"},
      {"mode 3", ready.Encrypt(data, out, 16, 3), "Unknown cipher mode"},
      {"null output", ready.Encrypt(data, nullptr, 16, kModeEcb), "Invalid buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.status, 0);
    EXPECT_STREQ(CipherErrorText(c.status), c.text);
  }
}

// A failed MakeKey on a keyed object also drops the earlier key.
TEST(BlockCipherMisuseTest, ShouldLeaveAFailedSetupUninitialised) {
  const uint8_t key[16] = {1};
  CBlockCipher c;
  ASSERT_EQ(c.MakeKey(key, nullptr, 16, 16), kCipherOk);
  EXPECT_EQ(c.MakeKey(key, nullptr, 17, 16), kBadKeyLength);
  uint8_t block[16] = {};
  EXPECT_EQ(c.EncryptBlock(block, block), kNotInitialized);
}

TEST_P(BlockCipherTest, ShouldEncryptOneBlockToHexAndBack) {
  Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c"), plain = FromHex("3243f6a8885a308d313198a2e0370734");
  CBlockCipher c = Make(key);
  char hex[33];
  // 32 upper-case digits plus a terminator fill the 33-char buffer.
  ASSERT_EQ(c.EncryptBlockToHex(plain.data(), 16, hex, sizeof hex), 32);
  EXPECT_STREQ(hex, "3925841D02DC09FBDC118597196A0B32");
  char shortHex[9];
  // With length 4, the expected text is the first eight digits of the full block's cipher text.
  ASSERT_EQ(c.EncryptBlockToHex(plain.data(), 4, shortHex, sizeof shortHex), 8);
  EXPECT_STREQ(shortHex, "3925841D");
  // Capacity 32 leaves no room for the terminator, and length 17 exceeds one block.
  EXPECT_EQ(c.EncryptBlockToHex(plain.data(), 16, hex, 32), kBadArgument);
  EXPECT_EQ(c.EncryptBlockToHex(plain.data(), 17, hex, sizeof hex), kBadArgument);

  Bytes back(16);
  // Returns the 16 bytes written.
  ASSERT_EQ(c.HexToDecryptedBlock(hex, 32, back.data()), 16);
  EXPECT_EQ(back, plain);
  // Exactly one block of hex: shorter or longer text is refused.
  EXPECT_EQ(c.HexToDecryptedBlock(hex, 30, back.data()), kNotBlockMultiple);
  EXPECT_EQ(c.HexToDecryptedBlock(hex, 34, back.data()), kNotBlockMultiple);
}

}  // namespace
}  // namespace kx::cipher
