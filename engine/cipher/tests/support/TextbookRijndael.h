// A plain Rijndael written straight from the algorithm's description (byte state, SubBytes,
// ShiftRows, MixColumns, AddRoundKey), slow and table-free, so the table rounds of the
// library can be checked against it for every key and block size.
#pragma once
#include <cstdint>
#include <vector>

namespace kx::cipher::testing {

// Holds the expanded key as bytes in w_, with round r's key at 4 * nb_ * r, and builds its own
// S-boxes. Encrypt and Decrypt work on a copy of the input and leave the object unchanged.
class TextbookRijndael {
 public:
  TextbookRijndael(const uint8_t* key, int keyBytes, int blockBytes)
      : nk_(keyBytes / 4), nb_(blockBytes / 4), nr_((nk_ > nb_ ? nk_ : nb_) + 6) {
    BuildSBox();
    w_.resize(4 * nb_ * (nr_ + 1));
    // The first nk words are the key bytes in order.
    for (int i = 0; i < 4 * nk_; ++i) w_[i] = key[i];
    uint8_t rcon = 1;
    for (int i = nk_; i < nb_ * (nr_ + 1); ++i) {
      // t holds the previous word's four bytes.
      uint8_t t[4] = {w_[4 * i - 4], w_[4 * i - 3], w_[4 * i - 2], w_[4 * i - 1]};
      if (i % nk_ == 0) {
        uint8_t r0 = t[0];
        // Rotates left one byte, substitutes, and adds rcon to the first byte.
        t[0] = static_cast<uint8_t>(sbox_[t[1]] ^ rcon);
        t[1] = sbox_[t[2]];
        t[2] = sbox_[t[3]];
        t[3] = sbox_[r0];
        rcon = Mul(rcon, 2);
      } else if (nk_ > 6 && i % nk_ == 4) {
        for (auto& b : t) b = sbox_[b];
      }
      for (int j = 0; j < 4; ++j) w_[4 * i + j] = w_[4 * (i - nk_) + j] ^ t[j];
    }
  }

  int Rounds() const { return nr_; }

  void Encrypt(const uint8_t* in, uint8_t* out) const {
    std::vector<uint8_t> s(in, in + 4 * nb_);
    AddRoundKey(s, 0);
    for (int r = 1; r <= nr_; ++r) {
      for (auto& b : s) b = sbox_[b];
      ShiftRows(s, false);
      // The last round skips MixColumns.
      if (r != nr_) MixColumns(s, 2, 3, 1, 1);
      AddRoundKey(s, r);
    }
    for (int i = 0; i < 4 * nb_; ++i) out[i] = s[i];
  }

  void Decrypt(const uint8_t* in, uint8_t* out) const {
    std::vector<uint8_t> s(in, in + 4 * nb_);
    // Undoes the rounds in reverse: the last key first, then inverse shift, inverse S-box, round
    // key, and InvMixColumns except after key 0.
    AddRoundKey(s, nr_);
    for (int r = nr_ - 1; r >= 0; --r) {
      ShiftRows(s, true);
      for (auto& b : s) b = inv_[b];
      AddRoundKey(s, r);
      if (r != 0) MixColumns(s, 14, 11, 13, 9);
    }
    for (int i = 0; i < 4 * nb_; ++i) out[i] = s[i];
  }

 private:
  static uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    // Eight steps cover every bit of b, and a is doubled with the field reduction at each step.
    for (int i = 0; i < 8; ++i) {
      if (b & 1) r ^= a;
      a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
      b >>= 1;
    }
    return r;
  }

  void BuildSBox() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      // Brute-force inverse: the one y with x * y = 1. Zero has none and keeps 0.
      for (int y = 1; y < 256 && x != 0; ++y)
        if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) inv = static_cast<uint8_t>(y);
      uint8_t s = 0x63;
      for (int bit = 0; bit < 8; ++bit) {
        // Affine step: each output bit XORs input bits bit and bit+4 to bit+7, all mod 8, on top
        // of the constant 0x63.
        int v = ((inv >> bit) & 1) ^ ((inv >> ((bit + 4) % 8)) & 1) ^ ((inv >> ((bit + 5) % 8)) & 1) ^
                ((inv >> ((bit + 6) % 8)) & 1) ^ ((inv >> ((bit + 7) % 8)) & 1);
        s ^= static_cast<uint8_t>(v << bit);
      }
      sbox_[x] = s;
      inv_[s] = static_cast<uint8_t>(x);
    }
  }

  void AddRoundKey(std::vector<uint8_t>& s, int r) const {
    for (int i = 0; i < 4 * nb_; ++i) s[i] ^= w_[4 * nb_ * r + i];
  }

  // State byte (row, column) lives at 4 * column + row. Row shifts for 4/6 columns are
  // 1, 2, 3; for 8 columns 1, 3, 4.
  void ShiftRows(std::vector<uint8_t>& s, bool inverse) const {
    const int shift[4] = {0, 1, nb_ == 8 ? 3 : 2, nb_ == 8 ? 4 : 3};
    std::vector<uint8_t> t(s);
    for (int row = 1; row < 4; ++row)
      for (int c = 0; c < nb_; ++c) {
        // Forward reads from the column shift places to the right, and inverse from the left.
        int from = inverse ? (c - shift[row] + nb_) % nb_ : (c + shift[row]) % nb_;
        s[4 * c + row] = t[4 * from + row];
      }
  }

  // Each column times the circulant matrix whose first row is (a, b, c, d).
  void MixColumns(std::vector<uint8_t>& s, uint8_t a, uint8_t b, uint8_t c, uint8_t d) const {
    // Encrypt passes (2, 3, 1, 1) and Decrypt passes (14, 11, 13, 9).
    for (int col = 0; col < nb_; ++col) {
      uint8_t* p = &s[4 * col];
      // Copies the column first, since every output byte reads all four inputs.
      uint8_t x0 = p[0], x1 = p[1], x2 = p[2], x3 = p[3];
      p[0] = Mul(x0, a) ^ Mul(x1, b) ^ Mul(x2, c) ^ Mul(x3, d);
      p[1] = Mul(x0, d) ^ Mul(x1, a) ^ Mul(x2, b) ^ Mul(x3, c);
      p[2] = Mul(x0, c) ^ Mul(x1, d) ^ Mul(x2, a) ^ Mul(x3, b);
      p[3] = Mul(x0, b) ^ Mul(x1, c) ^ Mul(x2, d) ^ Mul(x3, a);
    }
  }

  int nk_, nb_, nr_;
  uint8_t sbox_[256] = {}, inv_[256] = {};
  std::vector<uint8_t> w_;
};

}  // namespace kx::cipher::testing
