/*
 * Checks that a built packet is complete, then copies it into a single block of the given store,
 * laid out as the message header, the two index arrays and the message bytes. The block and the
 * message point at each other, so FreeFixMessage can destroy the message and return its block.
 */
#include "relay/FixMessage.h"

#include <cstring>
#include <new>

namespace kx::relay {

bool IsFinished(const fix::FixPacket& p) {
  const size_t used = p.used();
  // A packet passes only with no error, a body-length field ending at index 5 or later, a field
  // 34, and the fixed trailer at its very end.
  if (p.error != fix::FixError::None || p.pos9End < 5 || p.pos34End == 0 ||
      used < static_cast<size_t>(p.pos34End) + 2 + fix::kTrailerSize ||
      std::memcmp(p.data + used - fix::kTrailerSize, "10=000\x01", fix::kTrailerSize) != 0) {
    return false;
  }
  uint32_t claimed = 0;
  for (size_t i = p.pos9End - 3u; i <= p.pos9End; ++i) {
    if (p.data[i] < '0' || p.data[i] > '9') return false;
    claimed = claimed * 10 + static_cast<uint32_t>(p.data[i] - '0');
  }
  // The four digits up to pos9End give the body length, counted from just past their delimiter up
  // to the trailer; used 100 and pos9End 12 need 86 minus the trailer size.
  return claimed == used - fix::kTrailerSize - (p.pos9End + 2u);
}

FixMessage* NewFixMessage(TMyMemAllotPool& store, const fix::FixPacket& p) {
  const uint32_t count = p.fieldCount();
  // The header is rounded up to 8 bytes so the 16-bit arrays are aligned; with count 10 the arrays
  // add 44 bytes, and index 0 of each stays unused.
  const uint32_t head = (sizeof(FixMessage) + 7u) & ~7u;
  const uint32_t arrays = 4u * (count + 1u);  // two 1-based arrays of 16-bit offsets
  PoolNode* block = store.Allocate(head + arrays + p.used());
  if (!block) return nullptr;
  char* base = static_cast<char*>(block->data);
  auto* m = new (base) FixMessage();
  m->eq = reinterpret_cast<uint16_t*>(base + head);
  m->end = m->eq + count + 1;
  m->data = reinterpret_cast<char*>(m->end + count + 1);
  std::memcpy(m->eq + 1, p.index + 1, 2u * count);
  std::memcpy(m->end + 1, p.index + 1 + fix::kMaxFields, 2u * count);
  std::memcpy(m->data, p.data, p.used());
  m->fieldCount = static_cast<uint16_t>(count);
  m->length = p.used();
  m->pos9Eq = p.pos9Eq;
  m->pos9End = p.pos9End;
  m->pos34Eq = p.pos34Eq;
  m->pos34End = p.pos34End;
  m->block = block;
  block->data = m;
  return m;
}

void FreeFixMessage(TMyMemAllotPool& store, FixMessage* m) {
  if (!m) return;
  PoolNode* b = m->block;
  m->~FixMessage();
  store.Release(b);
}

}  // namespace kx::relay
