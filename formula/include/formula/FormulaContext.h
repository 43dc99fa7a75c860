// The formula engine's evaluation record. The library treats it as opaque bytes and reads two
// members: the pointer at byte offset 120, the CTokenMemory that result buffers come from, and,
// for the trade-statistics functions only, the pointer at offset 128 to the back-test record
// (formula/TradeRecord.h).
#pragma once
#include <cstddef>
#include <cstring>

class CTokenMemory;
struct KxTradeRecord;

namespace formula {

inline constexpr std::size_t kContextTokenMemoryOffset = 120;
inline constexpr std::size_t kContextTradeRecordOffset = 128;

// The CTokenMemory named by ctx, or nullptr when ctx is null or holds a null pointer there.
// The record must be at least kContextTokenMemoryOffset + sizeof(void*) bytes long.
inline CTokenMemory* ContextTokenMemory(const void* ctx) {
  if (!ctx) return nullptr;
  CTokenMemory* tm = nullptr;
  std::memcpy(&tm, static_cast<const unsigned char*>(ctx) + kContextTokenMemoryOffset, sizeof tm);
  return tm;
}

// The back-test record named by ctx, or nullptr. Only the trade-statistics functions read it, so
// only their callers need a record of kContextTradeRecordOffset + sizeof(void*) bytes.
inline const KxTradeRecord* ContextTradeRecord(const void* ctx) {
  if (!ctx) return nullptr;
  const KxTradeRecord* r = nullptr;
  std::memcpy(&r, static_cast<const unsigned char*>(ctx) + kContextTradeRecordOffset, sizeof r);
  return r;
}

// A minimal evaluation record for hosts and tests that drive the functions without an engine.
struct SimpleContext {
  unsigned char engineData[kContextTokenMemoryOffset] = {};
  CTokenMemory* tokenMemory = nullptr;
  const KxTradeRecord* tradeRecord = nullptr;
};
static_assert(offsetof(SimpleContext, tokenMemory) == kContextTokenMemoryOffset);
static_assert(offsetof(SimpleContext, tradeRecord) == kContextTradeRecordOffset);

}  // namespace formula
