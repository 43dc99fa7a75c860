/*
 * Implements CBlockCipher. MakeKey validates the sizes and expands the key into word schedules.
 * For 16-byte blocks it also repacks the encryption words into the byte schedule that the AES
 * instructions take. Each block then goes either to the AES-instruction routines or to the table
 * rounds, depending on fast_. Encrypt and Decrypt validate through CheckData; ECB hands all blocks
 * to the bulk routines, while CBC and CFB walk block by block through chain_. Every operation
 * other than MakeKey returns kNotInitialized until a MakeKey call succeeds.
 */
#include "cipher/BlockCipher.h"

#include <climits>
#include <cstring>

#include "AesNiRounds.h"
#include "RijndaelRounds.h"
#include "cipher/HexCodec.h"

namespace kx::cipher {
namespace {

bool ValidSize(int n) { return n == 16 || n == 24 || n == 32; }

// Rounds by key length and block size: the larger of the two in words, plus six.
int RoundsFor(int keyLength, int blockSize) {
  // A 16-byte key and block give 4 + 6 = 10 rounds. A 32-byte key with a 16-byte block gives 8 + 6
  // = 14, which is kMaxRounds and sets the schedule array sizes.
  const int words = (keyLength > blockSize ? keyLength : blockSize) / 4;
  return words + 6;
}

// dst may be the same buffer as a; CBC uses this to update chain_ in place.
inline void Xor(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) dst[i] = a[i] ^ b[i];
}

}  // namespace

int CBlockCipher::MakeKey(const uint8_t* key, const uint8_t* chain, int keyLength, int blockSize) {
  // Cleared first, so any early return leaves even a previously ready object unusable.
  initialised_ = false;
  // Checked before the sizes, so a null key with a bad length reports kEmptyKey.
  if (key == nullptr || keyLength == 0) return kEmptyKey;
  if (!ValidSize(keyLength)) return kBadKeyLength;
  if (!ValidSize(blockSize)) return kBadBlockLength;
  keyLength_ = keyLength;
  blockSize_ = blockSize;
  rounds_ = RoundsFor(keyLength, blockSize);
  detail::ExpandKey(key, keyLength / 4, blockSize / 4, rounds_, encKeys_, decKeys_);
  // Only blockSize bytes are read from chain, and later operations use only that many.
  if (chain != nullptr) std::memcpy(initialChain_, chain, blockSize);
  else std::memset(initialChain_, 0, sizeof initialChain_);
  std::memcpy(chain_, initialChain_, sizeof chain_);
  // Each 32-bit word is written most significant byte first, word i filling bytes 4i to 4i + 3.
  // With 10 rounds, 44 words fill 176 bytes.
  if (blockSize == 16) {
    for (int i = 0; i < (rounds_ + 1) * 4; ++i) {
      const uint32_t w = encKeys_[i];
      niEnc_[4 * i] = static_cast<uint8_t>(w >> 24);
      niEnc_[4 * i + 1] = static_cast<uint8_t>(w >> 16);
      niEnc_[4 * i + 2] = static_cast<uint8_t>(w >> 8);
      niEnc_[4 * i + 3] = static_cast<uint8_t>(w);
    }
  }
  // The decryption byte schedule is derived only when the fast path will be used.
  fast_ = wantFast_ && blockSize == 16 && detail::AesNiAvailable();
  if (fast_) detail::AesNiDecryptSchedule(niEnc_, rounds_, niDec_);
  initialised_ = true;
  return kCipherOk;
}

// Records the wish for later MakeKey calls as well. niDec_ is rebuilt only when the fast path
// switches on, because MakeKey skips it while fast_ is false. This call changes fast_, so it must
// not run while other threads use the object.
bool CBlockCipher::UseFastPath(bool enable) {
  wantFast_ = enable;
  const bool was = fast_;
  fast_ = enable && initialised_ && blockSize_ == 16 && detail::AesNiAvailable();
  if (fast_ && !was) detail::AesNiDecryptSchedule(niEnc_, rounds_, niDec_);
  return fast_;
}

void CBlockCipher::EncryptOne(const uint8_t* in, uint8_t* out) const {
  if (fast_) detail::AesNiEncryptEcb(niEnc_, rounds_, in, out, 1);
  else detail::TableEncrypt(encKeys_, rounds_, blockSize_ / 4, in, out);
}

void CBlockCipher::DecryptOne(const uint8_t* in, uint8_t* out) const {
  if (fast_) detail::AesNiDecryptEcb(niDec_, rounds_, in, out, 1);
  else detail::TableDecrypt(decKeys_, rounds_, blockSize_ / 4, in, out);
}

void CBlockCipher::EcbEncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
  if (fast_) return detail::AesNiEncryptEcb(niEnc_, rounds_, in, out, blocks);
  for (size_t i = 0; i < blocks; ++i) {
    // The offset is computed in size_t so that a large block index cannot overflow an int.
    const size_t at = i * static_cast<size_t>(blockSize_);
    detail::TableEncrypt(encKeys_, rounds_, blockSize_ / 4, in + at, out + at);
  }
}

void CBlockCipher::EcbDecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const {
  if (fast_) return detail::AesNiDecryptEcb(niDec_, rounds_, in, out, blocks);
  for (size_t i = 0; i < blocks; ++i) {
    const size_t at = i * static_cast<size_t>(blockSize_);
    detail::TableDecrypt(decKeys_, rounds_, blockSize_ / 4, in + at, out + at);
  }
}

int CBlockCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!initialised_) return kNotInitialized;
  if (in == nullptr || out == nullptr) return kBadArgument;
  EncryptOne(in, out);
  return kCipherOk;
}

int CBlockCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  if (!initialised_) return kNotInitialized;
  if (in == nullptr || out == nullptr) return kBadArgument;
  DecryptOne(in, out);
  return kCipherOk;
}

int CBlockCipher::CheckData(const uint8_t* in, const uint8_t* out, size_t length, int mode) const {
  if (!initialised_) return kNotInitialized;
  // Checks run in a fixed order: initialisation, length, block count, mode, then buffers. A length
  // of 0 therefore reports kNotBlockMultiple even when the buffers are null.
  if (length == 0 || length % static_cast<size_t>(blockSize_) != 0) return kNotBlockMultiple;
  // Keeps the block count that is returned as an int exact.
  if (length / static_cast<size_t>(blockSize_) > static_cast<size_t>(INT_MAX)) return kBadArgument;
  if (mode != kModeEcb && mode != kModeCbc && mode != kModeCfb) return kBadMode;
  if (in == nullptr || out == nullptr) return kBadArgument;
  return kCipherOk;
}

int CBlockCipher::Encrypt(const uint8_t* in, uint8_t* out, size_t length, int mode) {
  if (int rc = CheckData(in, out, length, mode); rc != kCipherOk) return rc;
  const int bs = blockSize_;
  const size_t blocks = length / static_cast<size_t>(bs);
  if (mode == kModeEcb) {
    EcbEncryptBlocks(in, out, blocks);
    return static_cast<int>(blocks);
  }
  // The input block is read into chain_ before out is written, so in and out may be the same
  // buffer.
  for (size_t i = 0; i < blocks; ++i, in += bs, out += bs) {
    if (mode == kModeCbc) {
      Xor(chain_, chain_, in, bs);
      EncryptOne(chain_, out);
      std::memcpy(chain_, out, bs);
    } else {
      // CFB feeds the cipher output back as the next chain.
      uint8_t stream[kMaxBlockSize];
      EncryptOne(chain_, stream);
      Xor(out, stream, in, bs);
      std::memcpy(chain_, out, bs);
    }
  }
  return static_cast<int>(blocks);
}

int CBlockCipher::Decrypt(const uint8_t* in, uint8_t* out, size_t length, int mode) {
  if (int rc = CheckData(in, out, length, mode); rc != kCipherOk) return rc;
  const int bs = blockSize_;
  const size_t blocks = length / static_cast<size_t>(bs);
  if (mode == kModeEcb) {
    EcbDecryptBlocks(in, out, blocks);
    return static_cast<int>(blocks);
  }
  for (size_t i = 0; i < blocks; ++i, in += bs, out += bs) {
    // The input block becomes the next chain; keep it before `out` (maybe the same memory)
    // is written.
    uint8_t saved[kMaxBlockSize];
    std::memcpy(saved, in, bs);
    uint8_t work[kMaxBlockSize];
    // CBC decrypts the saved ciphertext and XORs it with the old chain. CFB encrypts the chain
    // again and XORs it with the saved ciphertext, so CFB decryption also uses the encrypt
    // direction.
    if (mode == kModeCbc) DecryptOne(saved, work);
    else EncryptOne(chain_, work);
    Xor(out, work, mode == kModeCbc ? chain_ : saved, bs);
    // In both modes the next chain is the ciphertext block.
    std::memcpy(chain_, saved, bs);
  }
  return static_cast<int>(blocks);
}

// Shares CheckData with the mode path but never touches chain_, so it stays const.
int CBlockCipher::EncryptEcb(const uint8_t* in, uint8_t* out, size_t length) const {
  if (int rc = CheckData(in, out, length, kModeEcb); rc != kCipherOk) return rc;
  const size_t blocks = length / static_cast<size_t>(blockSize_);
  EcbEncryptBlocks(in, out, blocks);
  return static_cast<int>(blocks);
}

int CBlockCipher::DecryptEcb(const uint8_t* in, uint8_t* out, size_t length) const {
  if (int rc = CheckData(in, out, length, kModeEcb); rc != kCipherOk) return rc;
  const size_t blocks = length / static_cast<size_t>(blockSize_);
  EcbDecryptBlocks(in, out, blocks);
  return static_cast<int>(blocks);
}

int CBlockCipher::ResetChain() {
  if (!initialised_) return kNotInitialized;
  std::memcpy(chain_, initialChain_, sizeof chain_);
  return kCipherOk;
}

int CBlockCipher::EncryptBlockToHex(const uint8_t* block, size_t hexBytes, char* out,
                                    size_t outCap) const {
  if (!initialised_) return kNotInitialized;
  // hexBytes 16 needs an outCap of at least 33. hexBytes 0 passes these checks and gives an empty
  // string.
  if (block == nullptr || out == nullptr || hexBytes > static_cast<size_t>(blockSize_) ||
      outCap < 2 * hexBytes + 1) {
    return kBadArgument;
  }
  uint8_t result[kMaxBlockSize];
  // The whole block is encrypted; only its first hexBytes bytes are encoded.
  EncryptOne(block, result);
  return HexEncode(result, hexBytes, out, outCap);
}

int CBlockCipher::HexToDecryptedBlock(const char* hex, size_t hexLen, uint8_t* block) const {
  if (!initialised_) return kNotInitialized;
  // The length is checked before the null pointers. For a 16-byte block, any hexLen other than 32
  // reports kNotBlockMultiple.
  if (hexLen != 2 * static_cast<size_t>(blockSize_)) return kNotBlockMultiple;
  if (hex == nullptr || block == nullptr) return kBadArgument;
  // Zeroed, so bytes that HexDecode leaves unwritten after an early terminator decrypt as zero;
  // its count is not checked.
  uint8_t data[kMaxBlockSize] = {};
  HexDecode(hex, hexLen, data, static_cast<size_t>(blockSize_));
  DecryptOne(data, block);
  return blockSize_;
}

}  // namespace kx::cipher
