// The formula engine's evaluation record. The library treats it as opaque bytes and reads one
// member: the pointer at byte offset 120, the CTokenMemory that result buffers come from.
#pragma once
#include <cstddef>
#include <cstring>

class CTokenMemory;

namespace formula {

inline constexpr std::size_t kContextTokenMemoryOffset = 120;

// The CTokenMemory named by ctx, or nullptr when ctx is null or holds a null pointer there.
// The record must be at least kContextTokenMemoryOffset + sizeof(void*) bytes long.
inline CTokenMemory* ContextTokenMemory(const void* ctx) {
  if (!ctx) return nullptr;
  CTokenMemory* tm = nullptr;
  std::memcpy(&tm, static_cast<const unsigned char*>(ctx) + kContextTokenMemoryOffset, sizeof tm);
  return tm;
}

// A minimal evaluation record for hosts and tests that drive the functions without an engine.
struct SimpleContext {
  unsigned char engineData[kContextTokenMemoryOffset] = {};
  CTokenMemory* tokenMemory = nullptr;
};
static_assert(offsetof(SimpleContext, tokenMemory) == kContextTokenMemoryOffset);

}  // namespace formula
