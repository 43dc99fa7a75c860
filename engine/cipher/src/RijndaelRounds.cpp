/*
 * Implements the Rijndael key schedule and the table-driven block rounds for 4, 6 and 8 columns.
 * ExpandKey must run first. It fills the encryption words and, from them, the decryption words for
 * the equivalent inverse cipher, which TableEncrypt and TableDecrypt then use round by round. Each
 * full round folds SubBytes, ShiftRows and MixColumns into four table lookups per column, and the
 * last round uses the plain S-box instead. Both routines read the whole input into local state
 * before writing any output, so in and out may alias.
 */
#include "RijndaelRounds.h"

#include "RijndaelTables.h"

namespace kx::cipher::detail {
namespace {

inline uint32_t Load(const uint8_t* p) {
  // Big-endian: byte 0 becomes the top byte of the word, matching the table layout.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void Store(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kSBox[w >> 24]} << 24) | (uint32_t{kSBox[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kSBox[(w >> 8) & 0xFF]} << 8) | kSBox[w & 0xFF];
}

inline uint32_t InvMixColumn(uint32_t w) {
  // Td applies InvMixColumns after the inverse S-box, so undo the S-box first.
  return kTd0[kSBox[w >> 24]] ^ kTd1[kSBox[(w >> 16) & 0xFF]] ^ kTd2[kSBox[(w >> 8) & 0xFF]] ^
         kTd3[kSBox[w & 0xFF]];
}

// Row shifts by number of columns: rows 1..3 move by C1, C2, C3 columns.
template <int Nb> struct Shifts;
template <> struct Shifts<4> { static constexpr int c1 = 1, c2 = 2, c3 = 3; };
template <> struct Shifts<6> { static constexpr int c1 = 1, c2 = 2, c3 = 3; };
template <> struct Shifts<8> { static constexpr int c1 = 1, c2 = 3, c3 = 4; };

template <int Nb>
void Encrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  // c1 to c3 give, for output column j, the source column of rows 1 to 3 after ShiftRows. With Nb
  // 4, column 0 takes its rows from columns 0, 1, 2 and 3.
  constexpr int c1 = Shifts<Nb>::c1, c2 = Shifts<Nb>::c2, c3 = Shifts<Nb>::c3;
  uint32_t s[Nb], t[Nb];
  // The initial AddRoundKey uses the first Nb key words.
  for (int j = 0; j < Nb; ++j) s[j] = Load(in + 4 * j) ^ rk[j];
  // Runs rounds - 1 full rounds, and rk advances one round key each time.
  for (int r = 1; r < rounds; ++r) {
    rk += Nb;
    for (int j = 0; j < Nb; ++j) {
      t[j] = kTe0[s[j] >> 24] ^ kTe1[(s[(j + c1) % Nb] >> 16) & 0xFF] ^
             kTe2[(s[(j + c2) % Nb] >> 8) & 0xFF] ^ kTe3[s[(j + c3) % Nb] & 0xFF] ^ rk[j];
    }
    // t keeps each round's reads on the old state; updating s in place would mix old and new
    // columns.
    for (int j = 0; j < Nb; ++j) s[j] = t[j];
  }
  // Final round: S-box and row shift only, with no MixColumns.
  rk += Nb;
  for (int j = 0; j < Nb; ++j) {
    uint32_t w = (uint32_t{kSBox[s[j] >> 24]} << 24) |
                 (uint32_t{kSBox[(s[(j + c1) % Nb] >> 16) & 0xFF]} << 16) |
                 (uint32_t{kSBox[(s[(j + c2) % Nb] >> 8) & 0xFF]} << 8) |
                 kSBox[s[(j + c3) % Nb] & 0xFF];
    Store(w ^ rk[j], out + 4 * j);
  }
}

template <int Nb>
void Decrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  // The inverse shift reads from column j + Nb - c, so for Nb 4 the shift c1 becomes 3.
  constexpr int c1 = Nb - Shifts<Nb>::c1, c2 = Nb - Shifts<Nb>::c2, c3 = Nb - Shifts<Nb>::c3;
  uint32_t s[Nb], t[Nb];
  // dec begins with the last encryption round key, so this undoes the final AddRoundKey.
  for (int j = 0; j < Nb; ++j) s[j] = Load(in + 4 * j) ^ rk[j];
  for (int r = 1; r < rounds; ++r) {
    rk += Nb;
    for (int j = 0; j < Nb; ++j) {
      t[j] = kTd0[s[j] >> 24] ^ kTd1[(s[(j + c1) % Nb] >> 16) & 0xFF] ^
             kTd2[(s[(j + c2) % Nb] >> 8) & 0xFF] ^ kTd3[s[(j + c3) % Nb] & 0xFF] ^ rk[j];
    }
    for (int j = 0; j < Nb; ++j) s[j] = t[j];
  }
  rk += Nb;
  for (int j = 0; j < Nb; ++j) {
    uint32_t w = (uint32_t{kInvSBox[s[j] >> 24]} << 24) |
                 (uint32_t{kInvSBox[(s[(j + c1) % Nb] >> 16) & 0xFF]} << 16) |
                 (uint32_t{kInvSBox[(s[(j + c2) % Nb] >> 8) & 0xFF]} << 8) |
                 kInvSBox[s[(j + c3) % Nb] & 0xFF];
    Store(w ^ rk[j], out + 4 * j);
  }
}

}  // namespace

// enc and dec each need nb * (rounds + 1) words; for a 16-byte key and block that is 4 * 11 = 44.
void ExpandKey(const uint8_t* key, int nk, int nb, int rounds, uint32_t* enc, uint32_t* dec) {
  const int total = nb * (rounds + 1);
  for (int i = 0; i < nk; ++i) enc[i] = Load(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = enc[i - 1];
    if (i % nk == 0) {
      // Every nk-th word is rotated left one byte, substituted, and has the round constant XORed
      // into its top byte. Through XTime, rcon runs 1, 2, 4, ..., 0x80, then 0x1B, 0x36.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    enc[i] = enc[i - nk] ^ temp;
  }
  // Equivalent inverse cipher: round keys in reverse order, inner ones through InvMixColumns.
  for (int r = 0; r <= rounds; ++r) {
    const uint32_t* src = enc + (rounds - r) * nb;
    uint32_t* dst = dec + r * nb;
    // The first and last decryption keys are applied with no MixColumns step, so they are copied
    // unchanged.
    for (int j = 0; j < nb; ++j) dst[j] = (r == 0 || r == rounds) ? src[j] : InvMixColumn(src[j]);
  }
}

void TableEncrypt(const uint32_t* enc, int rounds, int nb, const uint8_t* in, uint8_t* out) {
  // Any nb other than 4 or 6 takes the 8-column path.
  if (nb == 4) Encrypt<4>(enc, rounds, in, out);
  else if (nb == 6) Encrypt<6>(enc, rounds, in, out);
  else Encrypt<8>(enc, rounds, in, out);
}

void TableDecrypt(const uint32_t* dec, int rounds, int nb, const uint8_t* in, uint8_t* out) {
  if (nb == 4) Decrypt<4>(dec, rounds, in, out);
  else if (nb == 6) Decrypt<6>(dec, rounds, in, out);
  else Decrypt<8>(dec, rounds, in, out);
}

}  // namespace kx::cipher::detail
