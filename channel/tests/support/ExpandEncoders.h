// Test-only producers of the two compressed forms the channel expands, and a literal,
// ring-buffer model of the token form to compare the expander with. The channel itself
// never compresses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kx::channel::testing {

using Bytes = std::vector<uint8_t>;

// Writes codes most significant bit first after the "QMC15" magic.
class LzwBitWriter {
 public:
  LzwBitWriter();
  LzwBitWriter& Code(uint32_t code, int width);
  // The stream with the last byte padded with zero bits.
  Bytes Finish() const;
  size_t BitCount() const { return bits_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

struct LzwOptions {
  uint32_t clearAt = 32768;   // the next free code at which the encoder clears (<= 32768)
  bool writeEnd = true;       // end with code 256
  bool spareWidens = false;   // also widen before it is needed, now and then
  uint32_t seed = 1;
};

// LZW with widen (257) and clear (258) codes, as the expander reads it.
Bytes LzwEncode(const Bytes& data, const LzwOptions& options = {});

struct BlockOptions {
  bool writeEnd = true;       // close with 0 0
  bool spareBytes = false;    // put skipped token bytes (16-31, 33, 40-63) between tokens
  bool varied = true;         // pick among the tokens that fit at random (else the shortest)
  uint32_t seed = 1;          // drives the random choices
};

// The token form, using every token kind: literal runs of both kinds, the long copy (32),
// the two short copies (34-39 and 64-255), trailing literals and zero-length copies.
Bytes BlockEncode(const Bytes& data, const BlockOptions& options = {});

// The token form expanded step by step through a real 4,096-byte ring: the result and
// output as the expander must give them (-1 and the bytes so far on failure).
struct RingResult {
  int result;
  Bytes output;
};
RingResult RingModelExpand(const Bytes& in, size_t capacity);

// Quote-history-like records: dates, prices moving by ticks, volumes, open interest.
Bytes MakeQuoteRecords(size_t records, uint32_t seed);

}  // namespace kx::channel::testing
