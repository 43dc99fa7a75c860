#include "channel/LzwExpand.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace kx::channel {
namespace {

constexpr uint32_t kEnd = 256, kWiden = 257, kClear = 258, kFirstEntry = 259;
constexpr int kStartWidth = 9, kMaxWidth = 15;

std::atomic<LzwNoMemoryNotifier> gNotifier{nullptr};
std::atomic<LzwAllocate> gAllocate{nullptr};
std::atomic<LzwRelease> gRelease{nullptr};

// Each string of the dictionary was written to the output once already: it is kept as the
// place and length of that earlier copy, so expanding a code is one copy within the output.
struct Entry {
  uint32_t offset;
  uint32_t length;
};

class Dictionary {
 public:
  Dictionary() {
    const size_t bytes = sizeof(Entry) * kLzwDictionaryEntries;
    if (LzwAllocate alloc = gAllocate.load()) {
      entries_ = static_cast<Entry*>(alloc(bytes));
      release_ = gRelease.load();
    } else {
      entries_ = new (std::nothrow) Entry[kLzwDictionaryEntries];
    }
  }
  ~Dictionary() {
    if (release_) release_(entries_);
    else delete[] entries_;
  }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  Entry* entries() const { return entries_; }

 private:
  Entry* entries_ = nullptr;
  LzwRelease release_ = nullptr;
};

// Codes most significant bit first, never reading past the end of the input.
class CodeReader {
 public:
  CodeReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  // The next code of `width` bits, or -1 when fewer bits than that are left.
  int32_t Next(int width) {
    if (bits_ < width) {
      while (bits_ <= 56 && p_ != end_) {
        buf_ = (buf_ << 8) | *p_++;
        bits_ += 8;
      }
      if (bits_ < width) return -1;
    }
    bits_ -= width;
    return static_cast<int32_t>((buf_ >> bits_) & ((1u << width) - 1));
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  int bits_ = 0;
};

uint16_t Expand(CodeReader& reader, Entry* dict, uint8_t* out, size_t capacity, size_t& pos) {
  for (;;) {
    // Start afresh: empty dictionary, 9-bit codes, and a byte (or the end) must come first.
    uint32_t next = kFirstEntry;
    int width = kStartWidth;
    int32_t code = reader.Next(width);
    if (code < 0 || code == static_cast<int32_t>(kEnd)) return kLzwOk;
    if (code > 255) return kLzwCorrupt;
    if (pos >= capacity) return kLzwOutputFull;
    out[pos] = static_cast<uint8_t>(code);
    size_t prevOffset = pos++;
    size_t prevLength = 1;

    for (;;) {
      code = reader.Next(width);
      if (code < 0 || code == static_cast<int32_t>(kEnd)) return kLzwOk;
      const uint32_t x = static_cast<uint32_t>(code);
      if (x == kClear) break;
      if (x == kWiden) {
        if (width == kMaxWidth) return kLzwCorrupt;
        ++width;
        continue;
      }
      if (x > next) return kLzwCorrupt;
      size_t length;
      if (x < 256) length = 1;
      else if (x < next) length = dict[x - kFirstEntry].length;
      else length = prevLength + 1;  // the entry being made: previous string + its first byte
      if (length > kLzwLongestString) return kLzwCorrupt;
      if (capacity - pos < length) return kLzwOutputFull;
      if (x < 256) {
        out[pos] = static_cast<uint8_t>(x);
      } else if (x < next) {
        // The earlier copy ends at or before pos: no overlap.
        std::memcpy(out + pos, out + dict[x - kFirstEntry].offset, length);
      } else {
        std::memcpy(out + pos, out + prevOffset, prevLength);
        out[pos + prevLength] = out[prevOffset];
      }
      if (next - kFirstEntry >= kLzwDictionaryEntries) return kLzwCorrupt;
      // The new entry is the previous string followed by this string's first byte, which is
      // exactly the bytes from prevOffset, now that this string follows it.
      dict[next - kFirstEntry] = Entry{static_cast<uint32_t>(prevOffset), static_cast<uint32_t>(prevLength + 1)};
      ++next;
      prevOffset = pos;
      prevLength = length;
      pos += length;
    }
  }
}

}  // namespace

uint16_t LzwExpand(const uint8_t* in, size_t inLength, uint8_t* out, size_t capacity, size_t* outLength) {
  if (outLength) *outLength = 0;
  if (in == nullptr || inLength < 5 || std::memcmp(in, "QMC15", 5) != 0) return kLzwNotLzw;
  Dictionary dictionary;
  if (dictionary.entries() == nullptr) {
    if (LzwNoMemoryNotifier notify = gNotifier.load()) notify("Not enough memory!", "Error");
    return kLzwNoMemory;
  }
  if (out == nullptr) capacity = 0;
  // Entries keep 32-bit offsets; no frame comes near that size.
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  CodeReader reader(in + 5, in + inLength);
  size_t pos = 0;
  const uint16_t rc = Expand(reader, dictionary.entries(), out, capacity, pos);
  if (outLength) *outLength = pos;
  return rc;
}

void SetLzwNoMemoryNotifier(LzwNoMemoryNotifier notifier) { gNotifier.store(notifier); }

void SetLzwAllocatorForTesting(LzwAllocate allocate, LzwRelease release) {
  gAllocate.store(allocate);
  gRelease.store(release);
}

}  // namespace kx::channel
