// 24- and 32-byte blocks have no independent library to compare with; they are checked
// against a plain byte-state Rijndael and by round trips in every mode.
#include <gtest/gtest.h>

#include "cipher/BlockCipher.h"
#include "support/CipherTestUtil.h"
#include "support/TextbookRijndael.h"

namespace kx::cipher {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// Checks CBlockCipher against the byte-state reference for all nine key and block sizes. Both take
// 16 + 8 × index bytes, so index 0, 1, 2 give 16, 24 and 32. Each pair runs five random trials,
// and each trial checks encryption and decryption on both sides.
TEST(WideBlockTest, ShouldMatchThePlainRijndaelForEveryKeyAndBlockSize) {
  // The fixed seed makes every run draw the same keys and blocks, so a failing trial can be
  // reproduced exactly.
  std::mt19937 rng(99);
  // Rows are key sizes and columns are block sizes. Each entry is 6 plus the larger of the key and
  // block lengths in 4-byte words. For example, key 16 (4 words) with block 24 (6 words) gives 6 +
  // 6 = 12, and any 32-byte side gives 8 + 6 = 14.
  const int expectedRounds[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}};
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 3; ++b) {
      // For example, k = 2 and b = 1 give a 32-byte key and a 24-byte block, which is
      // expectedRounds[2][1] = 14.
      const int keyBytes = 16 + 8 * k, blockBytes = 16 + 8 * b;
      // All nine size pairs share one test, so the trace puts the key and block size into every
      // failure message.
      SCOPED_TRACE(::testing::Message() << "key " << keyBytes << " block " << blockBytes);
      for (int trial = 0; trial < 5; ++trial) {
        Bytes key = RandomBytes(rng, keyBytes), plain = RandomBytes(rng, blockBytes);
        testing::TextbookRijndael ref(key.data(), keyBytes, blockBytes);
        CBlockCipher c;
        // A null IV is passed because this test makes only single-block calls. A failing ASSERT
        // returns from the whole test, so the remaining trials and sizes are skipped.
        ASSERT_EQ(c.MakeKey(key.data(), nullptr, keyBytes, blockBytes), kCipherOk);
        // The round count is checked on both sides so that a wrong count shows up directly rather
        // than only as a ciphertext mismatch.
        EXPECT_EQ(c.Rounds(), expectedRounds[k][b]);
        EXPECT_EQ(ref.Rounds(), expectedRounds[k][b]);
        Bytes want(blockBytes), got(blockBytes), back(blockBytes), refBack(blockBytes);
        // The reference ciphertext is the expected value, and the library must match it byte for
        // byte.
        ref.Encrypt(plain.data(), want.data());
        ASSERT_EQ(c.EncryptBlock(plain.data(), got.data()), kCipherOk);
        EXPECT_EQ(got, want);
        // Decrypting with the reference checks that the reference round-trips, so a mismatch can
        // be traced to the side that is wrong.
        ref.Decrypt(want.data(), refBack.data());
        EXPECT_EQ(refBack, plain);
        // The library decrypts its own output, so this step checks decryption even when encryption
        // has already been compared.
        ASSERT_EQ(c.DecryptBlock(got.data(), back.data()), kCipherOk);
        EXPECT_EQ(back, plain);
      }
    }
  }
}

// Runs blocks of 24 and 32 bytes with every key size in ECB, CBC and CFB. It encrypts seven blocks
// in one call on one object, and as 3 + 4 blocks over two calls on another. The results must
// match, which shows that chain state carries from one call to the next. A third object then
// decrypts the output.
TEST(WideBlockTest, ShouldRoundTripInEveryModeAndChainAcrossCalls) {
  std::mt19937 rng(5);
  for (int blockBytes : {24, 32}) {
    for (int keyBytes : {16, 24, 32}) {
      for (int mode : {kModeEcb, kModeCbc, kModeCfb}) {
        SCOPED_TRACE(::testing::Message() << "block " << blockBytes << " key " << keyBytes << " mode " << mode);
        Bytes key = RandomBytes(rng, keyBytes), iv = RandomBytes(rng, blockBytes);
        Bytes plain = RandomBytes(rng, blockBytes * 7);
        // All three objects are keyed with the same key and IV, so each one starts its chain from
        // the IV. The decryptor must not share state with either encryptor.
        CBlockCipher whole, parts, dec;
        for (CBlockCipher* c : {&whole, &parts, &dec})
          ASSERT_EQ(c->MakeKey(key.data(), iv.data(), keyBytes, blockBytes), kCipherOk);
        Bytes a(plain.size()), b(plain.size()), back(plain.size());
        // The return value is the number of blocks processed: 7 × blockBytes bytes gives 7.
        ASSERT_EQ(whole.Encrypt(plain.data(), a.data(), plain.size(), mode), 7);
        // The split falls on a block boundary, at byte 3 × blockBytes; for 24-byte blocks that is
        // byte 72.
        ASSERT_EQ(parts.Encrypt(plain.data(), b.data(), blockBytes * 3, mode), 3);
        ASSERT_EQ(parts.Encrypt(plain.data() + blockBytes * 3, b.data() + blockBytes * 3, blockBytes * 4, mode), 4);
        // In CBC and CFB this equality holds only if the second call continues from the last
        // ciphertext block of the first call. In ECB it holds without any chain.
        EXPECT_EQ(a, b);
        EXPECT_NE(a, plain);
        ASSERT_EQ(dec.Decrypt(a.data(), back.data(), a.size(), mode), 7);
        EXPECT_EQ(back, plain);
        // A length of 16 is a multiple of neither 24 nor 32, so the call must refuse it.
        EXPECT_EQ(dec.Encrypt(plain.data(), back.data(), 16, mode), kNotBlockMultiple);
      }
    }
  }
}

// Uses a 24-byte key and 32-byte blocks over three blocks (96 bytes).
TEST(WideBlockTest, ShouldFollowTheChainDefinitionsWithWideBlocks) {
  // CBC and CFB composed by hand from single-block ECB must equal the modes.
  std::mt19937 rng(8);
  Bytes key = RandomBytes(rng, 24), iv = RandomBytes(rng, 32), plain = RandomBytes(rng, 96);
  CBlockCipher c;
  ASSERT_EQ(c.MakeKey(key.data(), iv.data(), 24, 32), kCipherOk);
  // Each hand-built chain starts as its own copy of the IV.
  Bytes cbc(96), cfb(96), chainCbc = iv, chainCfb = iv, want(32);
  ASSERT_EQ(c.Encrypt(plain.data(), cbc.data(), 96, kModeCbc), 3);
  // The chain is reset so that CFB starts again from the IV rather than from the last CBC
  // ciphertext. The hand-built chainCfb assumes the IV.
  ASSERT_EQ(c.ResetChain(), kCipherOk);
  ASSERT_EQ(c.Encrypt(plain.data(), cfb.data(), 96, kModeCfb), 3);
  for (int blk = 0; blk < 3; ++blk) {
    // CBC step: the plaintext block is XORed into the previous ciphertext, which is the IV for
    // block 0, before the single-block encryption.
    for (int i = 0; i < 32; ++i) chainCbc[i] ^= plain[32 * blk + i];
    ASSERT_EQ(c.EncryptBlock(chainCbc.data(), want.data()), kCipherOk);
    EXPECT_EQ(Bytes(cbc.begin() + 32 * blk, cbc.begin() + 32 * blk + 32), want);
    // The ciphertext just produced becomes the chain for the next block.
    chainCbc = want;
    // CFB step with full-block feedback: the previous ciphertext (the IV at first) is encrypted,
    // and the 32 plaintext bytes are then XORed onto the result.
    ASSERT_EQ(c.EncryptBlock(chainCfb.data(), want.data()), kCipherOk);
    for (int i = 0; i < 32; ++i) want[i] ^= plain[32 * blk + i];
    EXPECT_EQ(Bytes(cfb.begin() + 32 * blk, cfb.begin() + 32 * blk + 32), want);
    // The CFB ciphertext block is the feedback for the next block.
    chainCfb = want;
  }
}

}  // namespace
}  // namespace kx::cipher
