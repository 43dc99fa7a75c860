// The table form of the Rijndael rounds for 4, 6 and 8 columns, and the key schedule.
#pragma once
#include <cstdint>

namespace kx::cipher::detail {

// Expands `nk` key words into (rounds + 1) * nb encryption words and the matching
// decryption words (reversed, inner rounds through InvMixColumns).
void ExpandKey(const uint8_t* key, int nk, int nb, int rounds, uint32_t* enc, uint32_t* dec);

// One block of 4 * nb bytes; in and out may alias.
void TableEncrypt(const uint32_t* enc, int rounds, int nb, const uint8_t* in, uint8_t* out);
void TableDecrypt(const uint32_t* dec, int rounds, int nb, const uint8_t* in, uint8_t* out);

}  // namespace kx::cipher::detail
