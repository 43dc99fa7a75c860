// Rijndael with 16-, 24- or 32-byte keys and blocks and three chaining modes.
//
// With a 16-byte block this is AES (FIPS-197). Errors are returned, never thrown: each
// operation gives a CipherStatus (negative) on misuse, whose text CipherErrorText() names.
// Nothing is allocated after construction.
//
// Thread use: after MakeKey, ECB calls and the one-block helpers only read the object and may
// run on several threads at once. CBC and CFB advance the object's current chain and need
// the caller's lock if the object is shared.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cipher/CipherStatus.h"

namespace kx::cipher {

enum CipherMode : int { kModeEcb = 0, kModeCbc = 1, kModeCfb = 2 };

class CBlockCipher {
 public:
  static constexpr int kMaxBlockSize = 32;
  static constexpr int kMaxRounds = 14;

  CBlockCipher() = default;

  // Checks and expands the key and sets the initial and current chain from `chain`
  // (blockSize bytes; null means a chain of zero bytes). keyLength and blockSize are 16, 24
  // or 32. Returns 0, or kEmptyKey (key null or keyLength 0), kBadKeyLength, kBadBlockLength;
  // a failed setup leaves the object uninitialised.
  int MakeKey(const uint8_t* key, const uint8_t* chain, int keyLength, int blockSize);

  // One block of BlockSize() bytes; `in` and `out` may be the same buffer. 0 or a status.
  int EncryptBlock(const uint8_t* in, uint8_t* out) const;
  int DecryptBlock(const uint8_t* in, uint8_t* out) const;

  // `length` bytes, a positive multiple of the block size, in mode 0 ECB, 1 CBC or 2 CFB
  // (full-block feedback). `in` and `out` may be the same buffer (or must not overlap
  // otherwise). Returns the number of blocks, or kNotInitialized, kNotBlockMultiple, kBadMode,
  // kBadArgument. ECB neither reads nor changes the chain; CBC and CFB start from the current
  // chain and leave it advanced for the next call.
  //   CBC: C := C ^ B, out = E(C), C := out      / out = D(B) ^ C, C := B
  //   CFB: out = E(C) ^ B, C := out              / out = E(C) ^ B, C := B
  int Encrypt(const uint8_t* in, uint8_t* out, size_t length, int mode);
  int Decrypt(const uint8_t* in, uint8_t* out, size_t length, int mode);

  // ECB alone, for callers that share one object between threads: the same checks and
  // results as Encrypt/Decrypt with mode 0, and the object is only read.
  int EncryptEcb(const uint8_t* in, uint8_t* out, size_t length) const;
  int DecryptEcb(const uint8_t* in, uint8_t* out, size_t length) const;

  // Sets the current chain back to the chain given to MakeKey. 0 or kNotInitialized.
  int ResetChain();

  // Encrypts exactly one block and writes the first `hexBytes` bytes of the result (at most
  // one block) as upper-case hex digits and a terminating zero into `out` of `outCap` chars
  // (at least 2 * hexBytes + 1). Returns the number of digits written, or a status.
  int EncryptBlockToHex(const uint8_t* block, size_t hexBytes, char* out, size_t outCap) const;

  // Decodes exactly one block (hexLen must be 2 * BlockSize(); decoding follows HexDecode, so
  // it stops at a terminator and leaves the missing bytes zero) and decrypts it into `block`.
  // Returns BlockSize(), or a status.
  int HexToDecryptedBlock(const char* hex, size_t hexLen, uint8_t* block) const;

  bool IsInitialized() const { return initialised_; }
  int KeyLength() const { return keyLength_; }
  int BlockSize() const { return blockSize_; }
  int Rounds() const { return rounds_; }

  // Chooses the processor's AES instructions for 16-byte blocks when present (the default);
  // false forces the table rounds. Returns whether the fast path is now in use.
  bool UseFastPath(bool enable);
  bool FastPathActive() const { return fast_; }

 private:
  void EncryptOne(const uint8_t* in, uint8_t* out) const;
  void DecryptOne(const uint8_t* in, uint8_t* out) const;
  void EcbEncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;
  void EcbDecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) const;
  int CheckData(const uint8_t* in, const uint8_t* out, size_t length, int mode) const;

  bool initialised_ = false;
  bool wantFast_ = true;
  bool fast_ = false;
  int keyLength_ = 0;
  int blockSize_ = 0;
  int rounds_ = 0;
  uint32_t encKeys_[(kMaxRounds + 1) * 8] = {};
  uint32_t decKeys_[(kMaxRounds + 1) * 8] = {};
  // The same AES-128..256 schedules as bytes, in the order the processor's instructions take.
  alignas(16) uint8_t niEnc_[(kMaxRounds + 1) * 16] = {};
  alignas(16) uint8_t niDec_[(kMaxRounds + 1) * 16] = {};
  uint8_t initialChain_[kMaxBlockSize] = {};
  uint8_t chain_[kMaxBlockSize] = {};
};

}  // namespace kx::cipher
