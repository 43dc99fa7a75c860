// The two dialects of the one wire format, as data. Every link speaks the same fields, BodyLength,
// CheckSum and scrambling; they differ only in what the writer puts in the header, in how big a
// message may be, and in how strictly a receiver treats a stream it cannot fully trust.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kx::fix {

struct Dialect {
  std::string_view beginString;  // value of field 8 the builder writes (receivers accept any)
  bool timeAfterBody;            // 52 follows the body instead of preceding it
  uint8_t regionAfterField;      // the scrambled region starts after the SOH that ends this field
  uint8_t bodyLengthDigits;      // most digits a receiver accepts in field 9
  size_t beginFieldMax;          // the SOH ending field 8 must come before this offset
  size_t claimMax;               // a BodyLength giving a longer message is a stream error
  size_t carryMax;               // the longest message built or handed on; longer ones are dropped
  size_t fieldsMax;              // fields per message, the trailer included; 0 = not counted
  size_t typeKept;               // the message type a cutter reports is cut to this length
  bool skipsStrayBytes;          // bytes before "8=FIX" are discarded (else the stream is broken)
  bool checksumRequired;         // a checksum mismatch breaks the stream (else it is only reported)
  bool headerTagsChecked;        // fields 4 and 5 must be tag "=" value (else only their SOHs count)
};

// Messages between a trading client and the relay: whole messages in a 4,096-byte packet, every
// check enforced, the first byte of a stream must start a message.
inline constexpr Dialect kClientLink{
    "FIX.5.0", false, 5, 4, 4096, 4096, 4096, 100, 30, false, true, true};

// Frames on a link to a trade server: the stream is trusted to be intact (it runs under SSL), so
// a wrong checksum is reported but the frame is delivered, stray bytes are skipped, and only a
// lost frame boundary breaks the stream. Frames of 4,096 bytes or more are cut but not carried.
inline constexpr Dialect kServerLink{
    "FIX.4.2", true, 5, 5, 33, 32767, 4095, 0, 30, true, false, false};

}  // namespace kx::fix
