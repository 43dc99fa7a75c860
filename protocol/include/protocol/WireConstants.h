// The wire constants of the scrambled tag-value protocol. Both ends of every link (client <->
// relay, relay/engine <-> trade server) must use exactly these values; docs/protocol.md shows
// them with a worked example.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kx::wire {

inline constexpr char kSoh = '\x01';

// Nibble permutation P: each nibble v of a scrambled byte becomes kNibblePerm[v].
inline constexpr std::array<uint8_t, 16> kNibblePerm = {7, 12, 3, 9, 14, 0, 5, 10,
                                                        1, 15, 8, 2, 13, 6, 11, 4};
// The 32-byte pad is the arithmetic progression pad[k] = (kPadStart + k * kPadStep) mod 256.
inline constexpr uint8_t kPadStart = 0x5A;
inline constexpr uint8_t kPadStep = 0x27;
inline constexpr size_t kPadLength = 32;

constexpr std::array<uint8_t, 16> InversePerm() {
  std::array<uint8_t, 16> inv{};
  for (uint8_t i = 0; i < 16; ++i) inv[kNibblePerm[i]] = i;
  return inv;
}
constexpr std::array<uint8_t, kPadLength> Pad() {
  std::array<uint8_t, kPadLength> p{};
  for (size_t k = 0; k < kPadLength; ++k) p[k] = static_cast<uint8_t>(kPadStart + k * kPadStep);
  return p;
}
// Whole-byte tables: scramble(b) = kByteMap[b] ^ pad[j % 32]; unscramble(b) = kByteUnmap[b ^ pad].
constexpr std::array<uint8_t, 256> ByteMap(const std::array<uint8_t, 16>& perm) {
  std::array<uint8_t, 256> m{};
  for (int b = 0; b < 256; ++b) m[b] = static_cast<uint8_t>((perm[b >> 4] << 4) | perm[b & 15]);
  return m;
}
inline constexpr std::array<uint8_t, 16> kNibbleInverse = InversePerm();
inline constexpr std::array<uint8_t, kPadLength> kPad = Pad();
inline constexpr std::array<uint8_t, 256> kByteMap = ByteMap(kNibblePerm);
inline constexpr std::array<uint8_t, 256> kByteUnmap = ByteMap(kNibbleInverse);

// Scrambles n bytes in place; j counts from the first byte of the region.
inline void Scramble(uint8_t* p, size_t n) {
  for (size_t j = 0; j < n; ++j) p[j] = static_cast<uint8_t>(kByteMap[p[j]] ^ kPad[j & (kPadLength - 1)]);
}
inline void Unscramble(uint8_t* p, size_t n) {
  for (size_t j = 0; j < n; ++j) p[j] = kByteUnmap[static_cast<uint8_t>(p[j] ^ kPad[j & (kPadLength - 1)])];
}
inline void Scramble(char* p, size_t n) { Scramble(reinterpret_cast<uint8_t*>(p), n); }
inline void Unscramble(char* p, size_t n) { Unscramble(reinterpret_cast<uint8_t*>(p), n); }

// Sum of the bytes as unsigned values, modulo 256.
inline uint8_t Checksum(const char* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += static_cast<uint8_t>(p[i]);
  return static_cast<uint8_t>(s);
}

}  // namespace kx::wire
