// Expander of the "QMC15" streams that carry some history data.
//
// A stream is the five bytes "QMC15" and then codes packed most significant bit first:
// 0-255 a byte, 256 end, 257 widen the codes that follow by one bit, 258 clear the
// dictionary, 259 and above dictionary strings. Codes start 9 bits wide, at most 15.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::channel {

enum LzwResult : uint16_t {
  kLzwOk = 0,
  kLzwNoMemory = 200,       // the dictionary could not be had
  kLzwOutputFull = 201,     // the expanded data would not fit in the capacity
  kLzwNotLzw = 203,         // the input does not begin with "QMC15" (hand the data out raw)
  kLzwCorrupt = 206,        // a code or dictionary chain that cannot be followed
};

// Entries the dictionary holds after each clear (codes 259 up to 35,281), and the longest
// string one code may stand for. A stream that needs more is corrupt.
inline constexpr size_t kLzwDictionaryEntries = 35023;
inline constexpr size_t kLzwLongestString = 35022;

// Expands `in[0, inLength)` into `out[0, capacity)` and reports the bytes written in
// *outLength (also on failure: what was written before it; outLength may be null).
// Ends with kLzwOk at code 256 or when the input has fewer bits left than one code (the
// stream may end without 256). Fails with kLzwCorrupt for a code above the next free entry,
// a first code after a clear that is not a byte or 256, a widen past 15 bits, a string
// longer than kLzwLongestString or a dictionary that runs full; with kLzwOutputFull as soon
// as a string would not fit (a stream that fills the capacity exactly succeeds). Takes and
// releases its dictionary on every call; keeps no state between calls; thread-safe.
uint16_t LzwExpand(const uint8_t* in, size_t inLength, uint8_t* out, size_t capacity, size_t* outLength);

// Told when the dictionary cannot be allocated ("Not enough memory!", titled "Error"), so the
// host can show it to the user; called on the expanding thread. Null (the default) for none.
using LzwNoMemoryNotifier = void (*)(const char* text, const char* title);
void SetLzwNoMemoryNotifier(LzwNoMemoryNotifier notifier);

// Replaces the dictionary's allocator (tests use it to simulate lack of memory); null pair
// restores operator new[]/delete[]. `allocate` returns null on failure.
using LzwAllocate = void* (*)(size_t bytes);
using LzwRelease = void (*)(void* block);
void SetLzwAllocatorForTesting(LzwAllocate allocate, LzwRelease release);

}  // namespace kx::channel
