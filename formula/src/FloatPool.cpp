/*
 * Hands out float buffers from slots grouped in a chain of blocks: Take claims a free slot, Grow
 * enlarges a taken buffer, and GiveBack frees the slot and may release its memory. held_ maps each
 * live buffer to its slot and owner_ maps each slot to its block, so a slot is found from the
 * caller's pointer. One lock guards all of this state. New floats always start as kNoValue.
 */
#include "formula/FloatPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formula/FormulaTexts.h"
#include "formula/MemoryLoad.h"
#include "formula/MessageSink.h"
#include "formula/MyException.h"
#include "formula/Series.h"

namespace formula {

CFloatPool::CFloatPool(const platform::Clock& clock, MemoryLoad& memory) : clock_(clock), memory_(memory) {}

CFloatPool::~CFloatPool() {
  for (auto& b : chain_)
    for (Slot& s : b->slots) std::free(s.buffer);
}

// memory is constructed first, so it is destroyed after the pool that holds a reference to it.
CFloatPool& CFloatPool::Instance() {
  static MemoryLoad memory;
  static CFloatPool pool(platform::SystemClock::Instance(), memory);
  return pool;
}

// Gives -1 for a size out of range, and the old capacity while it still leaves kSpare floats over
// n; otherwise the shortfall below n + kSpare is rounded up to whole kGrowSteps, starting from at
// least kMinCapacity, then capped at kMaxFloats.
int64_t CFloatPool::CapacityFor(int64_t cap, int64_t n) {
  if (n < 0 || n > kMaxFloats) return -1;
  if (cap - kSpare >= n) return cap;
  int64_t c = std::max(cap, kMinCapacity);
  if (c < n + kSpare) c += ((n + kSpare - c) + kGrowStep - 1) / kGrowStep * kGrowStep;
  return std::min(c, kMaxFloats);
}

void CFloatPool::MaybeWarn(int64_t newCap, bool cut) {
  // Warns at most once, and only for a large or cut capacity while at least 90% of memory is in
  // use.
  if (warned_ || (newCap < kWarnCapacity && !cut)) return;
  if (memory_.UsedFraction() < 0.9) return;
  warned_ = true;
  ShowMessage(text::kMemoryLow, text::kErrorCaption, MessageIcon::Warning);
}

// Makes s hold at least n floats; the new part is kNoValue, the old contents are kept.
void CFloatPool::Fit(Slot& s, int64_t n, bool growing) {
  int64_t cap = CapacityFor(s.capacity, n);
  if (cap < 0) throw CMyException(growing ? text::kPoolGrowInvalid : text::kPoolTakeInvalid, 0, true);
  if (cap == s.capacity && s.buffer) return;
  float* p = static_cast<float*>(std::malloc(static_cast<size_t>(cap) * sizeof(float)));
  if (!p) throw CMyException(growing ? text::kPoolGrowNoMemory : text::kPoolNoMemory, 0, true);
  int64_t keep = s.buffer ? std::min(s.capacity, cap) : 0;
  if (keep) std::memcpy(p, s.buffer, static_cast<size_t>(keep) * sizeof(float));
  std::fill(p + keep, p + cap, kNoValue);
  if (s.buffer) {
    // The map is rekeyed to the new buffer, so the old pointer is no longer found by Grow,
    // GiveBack or Capacity.
    held_.erase(s.buffer);
    std::free(s.buffer);
  }
  s.buffer = p;
  s.capacity = cap;
  held_[p] = &s;
  MaybeWarn(cap, cap == kMaxFloats && n + kSpare > kMaxFloats);
}

float* CFloatPool::Take(int64_t n) {
  if (n < 0 || n > kMaxFloats) throw CMyException(text::kPoolTakeInvalid, 0, true);
  platform::Lock g(lock_);
  Block* block = nullptr;
  Slot* slot = nullptr;
  // Takes the first free slot in chain order, so the earliest blocks fill first and the last block
  // is the one left idle.
  for (auto& b : chain_) {
    for (Slot& s : b->slots) {
      if (!s.inUse) {
        slot = &s;
        break;
      }
    }
    if (slot) {
      block = b.get();
      break;
    }
  }
  if (!slot) {
    auto b = std::unique_ptr<Block>(new (std::nothrow) Block());
    if (!b) throw CMyException(text::kPoolNoBlock, 0, true);
    block = b.get();
    slot = &b->slots[0];
    for (Slot& s : b->slots) owner_[&s] = block;
    chain_.push_back(std::move(b));
  }
  block->lastUsed = clock_.Ticks();
  // A kept slot still holds an earlier caller's values: a taken buffer always starts empty.
  if (slot->buffer) std::fill(slot->buffer, slot->buffer + slot->capacity, kNoValue);
  Fit(*slot, n, false);  // may throw: the slot stays free
  slot->inUse = true;
  return slot->buffer;
}

float* CFloatPool::Grow(float* p, int64_t n) {
  platform::Lock g(lock_);
  auto it = held_.find(p);
  // Only a taken buffer may grow; the buffer may move, so callers must use the returned pointer.
  if (!p || it == held_.end() || !it->second->inUse) throw CMyException(text::kPoolNotFound, 0, true);
  Slot& s = *it->second;
  owner_[&s]->lastUsed = clock_.Ticks();
  Fit(s, n, true);
  return s.buffer;
}

void CFloatPool::GiveBack(float* p, bool release) {
  platform::Lock g(lock_);
  auto it = held_.find(p);
  if (!p || it == held_.end()) return;
  Slot& s = *it->second;
  s.inUse = false;
  if (release) {
    held_.erase(it);
    std::free(s.buffer);
    s.buffer = nullptr;
    s.capacity = 0;
  }
  DropIdleTail();
}

// Frees at most the last block, never the only one, and only once all its slots are free and it
// has been idle for kIdleBlockMs.
void CFloatPool::DropIdleTail() {
  if (chain_.size() < 2) return;
  Block& last = *chain_.back();
  for (const Slot& s : last.slots)
    if (s.inUse) return;
  if (clock_.Ticks() - last.lastUsed < kIdleBlockMs) return;
  for (Slot& s : last.slots) {
    if (s.buffer) held_.erase(s.buffer);
    std::free(s.buffer);
    owner_.erase(&s);
  }
  chain_.pop_back();
}

int64_t CFloatPool::Capacity(const float* p) const {
  platform::Lock g(lock_);
  auto it = held_.find(p);
  return it == held_.end() ? 0 : it->second->capacity;
}

int CFloatPool::BlockCount() const {
  platform::Lock g(lock_);
  return static_cast<int>(chain_.size());
}

int CFloatPool::SlotsInUse() const {
  platform::Lock g(lock_);
  int n = 0;
  for (auto& b : chain_)
    for (const Slot& s : b->slots) n += s.inUse ? 1 : 0;
  return n;
}

}  // namespace formula
