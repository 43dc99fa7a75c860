// The frame headers of the quote servers' byte streams. Numbers are little-endian.
//
//   FRAME_HEAD       ':' type wDataSize(16)                       4 bytes, data <= 34,812
//   FRAME_HEAD_EX    ':' 'l' type(16) flags(16) length(16)          8 bytes, data <= 34,808
//   LONG_FRAME_HEAD  F9 A3 or F9 C7, type(16) at 4, length(16) at 8 32 bytes, data <= 34,784
//
// A FRAME_HEAD_EX frame of type 0x7FFF is a carrier: its data is a 16-bit block size and a
// block of further frames, stored (flags 0) or in the token form (flags 0xC0).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::channel {

inline constexpr uint8_t kFrameMark = 0x3A;  // ':'
inline constexpr uint8_t kExMark = 0x6C;     // 'l'
inline constexpr uint8_t kLongMark = 0xF9;
inline constexpr uint8_t kLongKindA = 0xA3;
inline constexpr uint8_t kLongKindC = 0xC7;

inline constexpr size_t kFrameHeadSize = 4;
inline constexpr size_t kFrameHeadExSize = 8;
inline constexpr size_t kLongHeadSize = 32;
inline constexpr size_t kMaxHeadData = 34812;
inline constexpr size_t kMaxHeadExData = 34808;
inline constexpr size_t kMaxLongData = 34784;
inline constexpr size_t kMaxFrame = 34816;

inline constexpr uint16_t kCarrierType = 0x7FFF;
inline constexpr uint8_t kCarrierStored = 0x00;
inline constexpr uint8_t kCarrierCompressed = 0xC0;

// Bytes the receive ring holds; a read (32,768) on top of an unfinished frame always fits.
inline constexpr size_t kRingSize = 69632;
inline constexpr size_t kReadSize = 32768;

// The longest frame the terminal's buffer takes: its length is handed out as a short.
inline constexpr size_t kMaxHandOut = 32767;
// The size of the buffer the terminal passes to take a frame.
inline constexpr size_t kTerminalBuffer = 32772;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace kx::channel
