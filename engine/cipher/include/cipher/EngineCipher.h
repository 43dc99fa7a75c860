// The two uses of the cipher by the engine and the quote channel: the enciphered user id
// that names a user's folder, and the padded, enciphered lines of the day logs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cipher/BlockCipher.h"

namespace kx::cipher {

// The key both deliverables use (its 16 bytes, no terminator), with a zero chain.
inline constexpr char kEngineKey[] = "QOPZMTVCXNABYDGF";
inline constexpr int kEngineKeyLength = 16;

// Sets `cipher` up as AES-128 with kEngineKey and a zero chain. 0 or a status.
int InitEngineCipher(CBlockCipher& cipher);

// Longest text of one log line, and the longest enciphered line it gives.
inline constexpr size_t kLogLineMaxText = 1022;
inline constexpr size_t kLogLineMaxBytes = 1024;
inline constexpr size_t kUserNameHexChars = 32;

// Enciphered user id: the first 16 chars of the NUL-terminated `userId`, zero-padded to one
// block, ECB-encrypted and written as 32 upper-case hex digits and a terminator into `out`
// (at least 33 chars). Returns 1, or 0 with nothing written when the id is null or empty,
// `out` is null or smaller than 33, or the cipher is not a 16-byte-block cipher ready for use.
int EncipherUserName(const CBlockCipher& cipher, const char* userId, char* out, size_t outCap);

// Padded length of a log line of `textLength` chars (cut to kLogLineMaxText first): whole
// blocks holding the text and a closing CR LF, with one more block when the CR LF would not
// fit behind the text.
size_t LogLinePaddedLength(size_t textLength);

// Builds the padded line (text cut to kLogLineMaxText, zero bytes, CR LF as the last two
// bytes) into `out` and encrypts it in ECB mode in place. `out` needs
// LogLinePaddedLength(textLength) bytes (kLogLineMaxBytes always suffices). Returns the
// number of bytes to append to the log, or a negative CipherStatus.
int EncipherLogLine(const CBlockCipher& cipher, const char* text, size_t textLength,
                    uint8_t* out, size_t outCap);

}  // namespace kx::cipher
