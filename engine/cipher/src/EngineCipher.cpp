/*
 * Binds the block cipher to the engine's built-in key and uses it for two jobs: turning a user id
 * into 32 upper-case hex digits of one ECB block, and padding a log line to whole blocks ending in
 * CR LF, then ECB-encrypting it in place. InitEngineCipher must run first. The other two calls
 * only read the cipher, and they refuse an unkeyed object.
 */
#include "cipher/EngineCipher.h"

#include <cstring>

namespace kx::cipher {

int InitEngineCipher(CBlockCipher& cipher) {
  // Uses a 16-byte block, which EncipherUserName demands and which makes the log line's padded
  // length a block multiple.
  return cipher.MakeKey(reinterpret_cast<const uint8_t*>(kEngineKey), nullptr, kEngineKeyLength, 16);
}

int EncipherUserName(const CBlockCipher& cipher, const char* userId, char* out, size_t outCap) {
  if (userId == nullptr || userId[0] == '\0' || out == nullptr) return 0;
  // Needs room for 32 digits plus a terminator. Each refusal here returns 0 before anything is
  // written to out.
  if (outCap < kUserNameHexChars + 1 || !cipher.IsInitialized() || cipher.BlockSize() != 16) return 0;
  uint8_t block[16] = {};
  // strnlen: the id need not be terminated within its first 16 chars.
  std::memcpy(block, userId, strnlen(userId, sizeof block));
  // Ids shorter than 16 chars keep the block's zero fill in the rest of the block; longer ids are
  // cut to 16.
  return cipher.EncryptBlockToHex(block, sizeof block, out, outCap) == 32 ? 1 : 0;
}

size_t LogLinePaddedLength(size_t textLength) {
  const size_t l = textLength < kLogLineMaxText ? textLength : kLogLineMaxText;
  size_t n = 16 * (l / 16 + 1);
  // Remainder 15 leaves one free byte, too few for CR LF, so a block is added: 14 chars give 16,
  // but 15 give 32.
  if (l % 16 == 15) n += 16;
  return n;
}

int EncipherLogLine(const CBlockCipher& cipher, const char* text, size_t textLength,
                    uint8_t* out, size_t outCap) {
  if (!cipher.IsInitialized()) return kNotInitialized;
  if (out == nullptr || (text == nullptr && textLength != 0)) return kBadArgument;
  const size_t l = textLength < kLogLineMaxText ? textLength : kLogLineMaxText;
  const size_t n = LogLinePaddedLength(l);
  if (outCap < n) return kBadArgument;
  if (n % static_cast<size_t>(cipher.BlockSize()) != 0) return kNotBlockMultiple;
  if (l != 0) std::memcpy(out, text, l);
  // n is at least l + 2 in every case, so this count cannot go below zero.
  std::memset(out + l, 0, n - 2 - l);
  out[n - 2] = '\r';
  out[n - 1] = '\n';
  const int blocks = cipher.EncryptEcb(out, out, n);
  // Returns the padded byte count, or the negative status from EncryptEcb.
  return blocks < 0 ? blocks : static_cast<int>(n);
}

}  // namespace kx::cipher
