/*
 * Builds compressed inputs for the channel's expander tests, plus a reference decoder to check the
 * expander against. LzwEncode writes its stream through LzwBitWriter, which packs variable-width
 * codes after a magic prefix. BlockEncode finds greedy matches through a hash of 3-byte prefixes
 * and hands literals and copies to TokenWriter, which picks a token encoding for each. All random
 * choices come from a std::mt19937 seeded from the options, so one seed always gives the same
 * stream. RingModelExpand decodes the token form through a 4,096-byte ring, and MakeQuoteRecords
 * produces 32-byte records as realistic data to compress.
 */
#include "support/ExpandEncoders.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace kx::channel::testing {

// bits_ counts only code bits, so the first code starts in a new byte after the five magic bytes.
LzwBitWriter::LzwBitWriter() : bytes_{'Q', 'M', 'C', '1', '5'} {}

LzwBitWriter& LzwBitWriter::Code(uint32_t code, int width) {
  for (int i = width - 1; i >= 0; --i) {
    // A new zero byte starts at each 8-bit boundary. For example, Code(5, 3) on a fresh writer
    // appends 0xA0: the bits 101 followed by zero padding.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  return *this;
}

Bytes LzwBitWriter::Finish() const { return bytes_; }

Bytes LzwEncode(const Bytes& data, const LzwOptions& options) {
  LzwBitWriter w;
  std::mt19937 rng(options.seed);
  std::unordered_map<uint32_t, uint32_t> dict;  // (prefix code << 8 | byte) -> code
  // Codes 0-255 are single bytes and 256-258 are end, widen and clear, so the first learned string
  // gets code 259.
  uint32_t next = 259;
  int width = 9;
  auto emit = [&](uint32_t code) {
    // A code that does not fit at the current width is preceded by widen codes written at the old
    // width. At width 9, code 512 becomes 257 in 9 bits, then 512 in 10 bits. With spareWidens, a
    // 1-in-97 draw also widens early, up to width 15.
    while (code >= (1u << width) || (options.spareWidens && width < 15 && rng() % 97 == 0)) {
      w.Code(257, width);
      ++width;
    }
    w.Code(code, width);
  };
  if (!data.empty()) {
    uint32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      const uint32_t key = (prefix << 8) | data[i];
      auto it = dict.find(key);
      if (it != dict.end()) {
        prefix = it->second;
        continue;
      }
      emit(prefix);
      // Once next reaches clearAt, the string is not learned. Instead, a clear code at the current
      // width resets the table and the width, and the byte that broke the match starts the next
      // string.
      if (next < options.clearAt) {
        dict.emplace(key, next++);
      } else {
        w.Code(258, width);
        dict.clear();
        next = 259;
        width = 9;
      }
      prefix = data[i];
    }
    // The last pending string is always written. Empty input writes only the end code, and only if
    // writeEnd asks for it.
    emit(prefix);
  }
  if (options.writeEnd) w.Code(256, width);
  return w.Finish();
}

namespace {

class TokenWriter {
 public:
  TokenWriter(Bytes& out, std::mt19937& rng, bool spare, bool varied)
      : out_(out), rng_(rng), spare_(spare), varied_(varied) {}

  // One time in five, inserts a byte value that the expander skips, to test that it steps over
  // such bytes.
  void Spare() {
    static const uint8_t kUnused[] = {16, 20, 31, 33, 40, 50, 63};
    if (spare_ && rng_() % 5 == 0) out_.push_back(kUnused[rng_() % sizeof kUnused]);
  }

  void Literals(const uint8_t* p, size_t n) {
    // Merging happens only in the shortest-choice mode, and only while the last copy's tail count
    // is still 0. A copy followed by 2 literals gets 2 in that byte's low bits.
    if (!varied_ && n > 0 && n <= 3 && tailAt_ != kNone) {
      // Up to three literals right after a copy ride in the copy's own tail bits.
      out_[tailAt_] |= static_cast<uint8_t>(n);
      out_.insert(out_.end(), p, p + n);
      tailAt_ = kNone;
      return;
    }
    tailAt_ = kNone;
    while (n > 0) {
      Spare();
      size_t chunk = n < 255 ? n : 255;
      // Runs of 4 to 18 fit in a single byte holding the length minus 3, so 10 literals give 7.
      // Other lengths use a 0 byte followed by the count. When varied, a long run is sometimes cut
      // to a random 4-18 piece so both forms get used.
      if (chunk >= 4 && chunk <= 18 && (!varied_ || rng_() % 2 == 0)) {
        out_.push_back(static_cast<uint8_t>(chunk - 3));
      } else if (varied_ && chunk > 18 && rng_() % 3 == 0) {
        chunk = 4 + rng_() % 15;
        out_.push_back(static_cast<uint8_t>(chunk - 3));
      } else {
        out_.push_back(0);
        out_.push_back(static_cast<uint8_t>(chunk));
      }
      out_.insert(out_.end(), p, p + chunk);
      p += chunk;
      n -= chunk;
    }
  }

  // A copy of n bytes from ring position pos followed by `tail` literals (0-3).
  void CopyThen(size_t pos, size_t n, const uint8_t* tail, size_t tailLength) {
    Spare();
    const uint8_t t = static_cast<uint8_t>(tailLength);
    // The short forms only carry copy lengths 3 to 8, stored as n - 1 in three bits.
    const bool shortCopy = n >= 3 && n <= 8;
    const uint32_t pick = varied_ ? rng_() % 4 : 0;
    // Bytes 64-255 hold n - 1 in the top three bits, pos bits 0-2 in bits 2-4 and the tail count
    // in bits 0-1; pos >> 3 goes in the next byte, which fits because pos < 2048. For n 3, pos 10
    // and no tail, this gives 0x48, 0x01.
    if (shortCopy && pos < 2048 && pick < 2) {
      tailAt_ = out_.size();
      out_.push_back(static_cast<uint8_t>(((n - 1) << 5) | ((pos & 7) << 2) | t));
      out_.push_back(static_cast<uint8_t>(pos >> 3));
    } else if (shortCopy && pick < 3) {
      out_.push_back(static_cast<uint8_t>(32 | (n - 1)));
      tailAt_ = out_.size();
      out_.push_back(static_cast<uint8_t>(((pos & 63) << 2) | t));
      out_.push_back(static_cast<uint8_t>(pos >> 6));
    } else {
      // The long form 32 carries any length up to 255 in its own byte, including 0. tailAt_ points
      // past that byte to the one holding the tail bits.
      out_.push_back(32);
      tailAt_ = out_.size() + 1;
      out_.push_back(static_cast<uint8_t>(n));
      out_.push_back(static_cast<uint8_t>(((pos & 63) << 2) | t));
      out_.push_back(static_cast<uint8_t>(pos >> 6));
    }
    out_.insert(out_.end(), tail, tail + tailLength);
    // A copy with its own tail has used up its tail bits, so later literals cannot merge into it.
    if (tailLength != 0) tailAt_ = kNone;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  Bytes& out_;
  std::mt19937& rng_;
  bool spare_;
  bool varied_;
  size_t tailAt_ = kNone;  // the byte holding the tail count of the last copy, while it is 0
};

}  // namespace

Bytes BlockEncode(const Bytes& data, const BlockOptions& options) {
  Bytes out;
  std::mt19937 rng(options.seed);
  TokenWriter writer(out, rng, options.spareBytes, options.varied);
  // Last positions of each 3-byte prefix, a few per prefix, for greedy matching.
  constexpr int kWays = 16;
  // The hash table grows with the input: 1,024, 4,096 or 65,536 buckets of 16 recent positions
  // each, with -1 marking an empty way.
  const uint32_t mask = data.size() < 4096 ? 0x3FF : data.size() < 65536 ? 0xFFF : 0xFFFF;
  std::vector<int64_t> heads((size_t{mask} + 1) * kWays, -1);
  auto hash = [&](size_t i) {
    return ((data[i] * 2654435761u) ^ (data[i + 1] * 40503u) ^ data[i + 2] * 977u) & mask;
  };
  size_t i = 0, literalStart = 0;
  while (i < data.size()) {
    size_t bestLength = 0, bestFrom = 0;
    if (i + 3 <= data.size()) {
      int64_t* slot = &heads[hash(i) * kWays];
      for (int k = 0; k < kWays; ++k) {
        if (slot[k] < 0) continue;
        const size_t from = static_cast<size_t>(slot[k]);
        // A source more than 4,096 bytes back is no longer in the expander's ring.
        if (i - from > 4096) continue;
        // The source must be complete before the copy starts (reads come before writes).
        size_t limit = i - from < 255 ? i - from : 255;
        if (limit > data.size() - i) limit = data.size() - i;
        size_t n = 0;
        while (n < limit && data[from + n] == data[i + n]) ++n;
        if (n > bestLength) bestLength = n, bestFrom = from;
        if (n == 255) break;  // no longer copy exists
      }
      // The current position enters at the front of its bucket, and the oldest position falls off.
      std::memmove(slot + 1, slot, sizeof(int64_t) * (kWays - 1));
      slot[0] = static_cast<int64_t>(i);
    }
    // Without a match of at least 3 bytes, the byte joins the pending literal run.
    if (bestLength < 3) {
      ++i;
      continue;
    }
    writer.Literals(data.data() + literalStart, i - literalStart);
    size_t n = bestLength;
    if (options.varied && n > 8 && rng() % 4 == 0) n = 3 + rng() % 6;  // short copies of long matches
    size_t tail = options.varied ? rng() % 4 : 0;
    // Trailing literals are drawn as 0-3 and clamped to the bytes left after the copy.
    if (tail > data.size() - i - n) tail = data.size() - i - n;
    // The ring holds output byte k at k % 4096, so the absolute source position becomes a ring
    // position.
    writer.CopyThen(bestFrom % 4096, n, data.data() + i + n, tail);
    if (options.varied && rng() % 50 == 0) writer.CopyThen(rng() % 4096, 0, nullptr, 0);  // zero-length copy
    i += n + tail;
    literalStart = i;
  }
  writer.Literals(data.data() + literalStart, data.size() - literalStart);
  if (options.writeEnd) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

RingResult RingModelExpand(const Bytes& in, size_t capacity) {
  RingResult r{-1, {}};
  // The result stays -1 unless the input ends cleanly. Empty input or zero capacity fail at once.
  if (in.empty() || capacity == 0) return r;
  uint8_t ring[4096] = {};
  // Output may grow to at most capacity - 1 bytes, so a capacity of 1 allows no output at all.
  const size_t limit = capacity - 1;
  auto put = [&](uint8_t b) {
    ring[r.output.size() % 4096] = b;
    r.output.push_back(b);
  };
  size_t ip = 0;
  while (ip < in.size()) {
    const uint8_t a = in[ip];
    size_t copy = 0, pos = 0, lit = 0, len = 1;
    auto need = [&](size_t n) { return ip + n <= in.size(); };
    if (a == 0) {
      if (!need(2)) return r;
      if (in[ip + 1] == 0) {
        // 0 0 ends the stream only when it is the last two bytes; with bytes after it, the result
        // stays -1. Input that runs out without 0 0 still succeeds below.
        if (ip + 2 == in.size()) r.result = static_cast<int>(r.output.size());
        return r;
      }
      len = 2, lit = in[ip + 1];
    } else if (a <= 15) {
      lit = a + 3u;
    } else if (a == 32) {
      if (!need(4)) return r;
      // For example, 32, 200, 0x29, 3 means: copy 200 bytes from pos 10 + 64 * 3 = 202, then 1
      // literal.
      len = 4, copy = in[ip + 1], pos = (in[ip + 2] >> 2) + 64u * in[ip + 3], lit = in[ip + 2] & 3u;
    } else if (a >= 34 && a <= 39) {
      if (!need(3)) return r;
      len = 3, copy = (a & 7u) + 1, pos = (in[ip + 1] >> 2) + 64u * in[ip + 2], lit = in[ip + 1] & 3u;
    } else if (a >= 64) {
      if (!need(2)) return r;
      len = 2, copy = (a >> 5) + 1u, pos = ((a >> 2) & 7u) + 8u * in[ip + 1], lit = a & 3u;
    } else {
      ++ip;
      continue;
    }
    // Checked before the token is consumed, so a token that would overrun the limit fails with
    // output only up to the previous token.
    if (r.output.size() + copy + lit > limit) return r;
    ip += len;
    if (ip + lit > in.size()) return r;
    uint8_t got[256];
    // All copy bytes are read before any is written. A copy whose source overlaps its destination
    // therefore sees the ring as it was before the token.
    for (size_t k = 0; k < copy; ++k) got[k] = ring[(pos + k) % 4096];
    for (size_t k = 0; k < copy; ++k) put(got[k]);
    for (size_t k = 0; k < lit; ++k) put(in[ip + k]);
    ip += lit;
  }
  r.result = static_cast<int>(r.output.size());
  return r;
}

Bytes MakeQuoteRecords(size_t records, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(records * 32);
  int32_t date = 20260105, minute = 900;
  float close = 3850.0f;
  int32_t openInterest = 512340;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto putFloat = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(v);
  };
  for (size_t i = 0; i < records; ++i) {
    // Minutes hold HHMM and roll from :59 to the next hour, so 959 becomes 1000. Once they pass
    // 1500, they wrap to 900 and the date value is incremented.
    if (++minute % 100 == 60) minute += 40;
    if (minute > 1500) minute = 900, ++date;
    const float open = close;
    // Prices move by -3 to +3 whole units per record, and high and low extend 0-2 units past the
    // open and close.
    const float step = static_cast<float>(static_cast<int>(rng() % 7) - 3);
    close = open + step;
    const float high = (open > close ? open : close) + static_cast<float>(rng() % 3);
    const float low = (open < close ? open : close) - static_cast<float>(rng() % 3);
    put32(static_cast<uint32_t>(date));
    put32(static_cast<uint32_t>(minute));
    putFloat(open);
    putFloat(high);
    putFloat(low);
    putFloat(close);
    // Volume is 20-419, and open interest drifts by at most 20 per record. Each record is eight
    // 4-byte little-endian fields, 32 bytes in all.
    put32(rng() % 400 + 20);
    openInterest += static_cast<int32_t>(rng() % 41) - 20;
    put32(static_cast<uint32_t>(openInterest));
  }
  return out;
}

}  // namespace kx::channel::testing
