// The Rijndael S-box, its inverse and the four encryption and decryption round tables,
// computed at compile time from the field arithmetic so that no hand-typed table can carry
// a wrong entry. Words are most significant byte first, as the key is loaded.
#pragma once
#include <array>
#include <cstdint>

namespace kx::cipher::detail {

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
constexpr uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct SBoxes {
  std::array<uint8_t, 256> fwd{};
  std::array<uint8_t, 256> inv{};
};

constexpr SBoxes MakeSBoxes() {
  // Powers of the generator 3 give the multiplicative inverse of every non-zero element.
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(p ^ XTime(p));
  }
  SBoxes s;
  for (int x = 0; x < 256; ++x) {
    uint8_t b = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    uint8_t v = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
    s.fwd[x] = v;
    s.inv[v] = static_cast<uint8_t>(x);
  }
  return s;
}

inline constexpr SBoxes kSBoxes = MakeSBoxes();
inline constexpr const std::array<uint8_t, 256>& kSBox = kSBoxes.fwd;
inline constexpr const std::array<uint8_t, 256>& kInvSBox = kSBoxes.inv;

using Table = std::array<uint32_t, 256>;

constexpr Table MakeTe(int rot) {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSBox[x];
    uint32_t w = (uint32_t{Mul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | Mul(s, 3);
    t[x] = rot ? Rotr32(w, rot) : w;
  }
  return t;
}

constexpr Table MakeTd(int rot) {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kInvSBox[x];
    uint32_t w = (uint32_t{Mul(s, 14)} << 24) | (uint32_t{Mul(s, 9)} << 16) |
                 (uint32_t{Mul(s, 13)} << 8) | Mul(s, 11);
    t[x] = rot ? Rotr32(w, rot) : w;
  }
  return t;
}

inline constexpr Table kTe0 = MakeTe(0), kTe1 = MakeTe(8), kTe2 = MakeTe(16), kTe3 = MakeTe(24);
inline constexpr Table kTd0 = MakeTd(0), kTd1 = MakeTd(8), kTd2 = MakeTd(16), kTd3 = MakeTd(24);

}  // namespace kx::cipher::detail
