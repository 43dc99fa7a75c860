// Hexadecimal text of binary data, in the form the cipher's users store (upper-case digits).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::cipher {

// Writes each of the n bytes as two upper-case digits ("0"-"9", "A"-"F") and a terminating
// zero. `out` must hold 2 * n + 1 chars. Returns 2 * n, or -1 (nothing written) when out is
// null, too small, or n is beyond what an int can count.
int HexEncode(const uint8_t* in, size_t n, char* out, size_t outCap);

// Decodes pairs of digits from hex[0, hexLen) into out[0, outCap): at most
// min(hexLen / 2, outCap) bytes; an odd last digit is ignored. Only "0"-"9" and upper-case
// "A"-"F" are digits. Any other character (lower case included) ends its pair: the byte
// keeps what its digits before it gave (0 if none) and decoding goes on with the next pair.
// A zero char ends the text: the pair it falls in is written as above when it is the pair's
// second char, and nothing is read after it. Returns the number of bytes written (never
// reads past hexLen or a terminator, never writes past outCap), or -1 for a null buffer
// with a non-zero length.
int HexDecode(const char* hex, size_t hexLen, uint8_t* out, size_t outCap);

}  // namespace kx::cipher
