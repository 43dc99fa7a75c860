// CFloatPool: the process-wide store of float buffers behind CTokenMemory. A chain of blocks of
// 10 slots; each slot holds one buffer and its capacity. One lock guards the chain and every slot
// (a lock per slot would add nothing, as every slot change also walks the chain). While it is held
// only MemoryLoad's lock and the message sink's lock may be taken (for the low-memory warning).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"

namespace formula {

class MemoryLoad;

class CFloatPool {
 public:
  static constexpr int kSlotsPerBlock = 10;
  static constexpr int64_t kMaxFloats = 4000000;
  static constexpr int64_t kMinCapacity = 2000;
  static constexpr int64_t kGrowStep = 2001;
  static constexpr int64_t kSpare = 10;
  static constexpr int64_t kWarnCapacity = 80000;
  static constexpr uint64_t kIdleBlockMs = 2000;

  // clock drives the idle-block rule; memory gives the system's memory use for the warning.
  CFloatPool(const platform::Clock& clock, MemoryLoad& memory);
  ~CFloatPool();
  CFloatPool(const CFloatPool&) = delete;
  CFloatPool& operator=(const CFloatPool&) = delete;

  // The pool of the process.
  static CFloatPool& Instance();

  // A buffer of at least n floats from the first free slot, new storage filled with kNoValue.
  // Throws CMyException: "内存池分配内存无效！" for n > 4,000,000 (or no storage),
  // "内存池无法分配内存模块！" when a block cannot be added, "内存池无法分配内存！" when out of memory.
  float* Take(int64_t n);
  // Grows the buffer p holds to at least n floats, contents kept, new part kNoValue; returns the
  // (possibly moved) buffer. Throws "内存池没有找到可重新分配的内存！" when p is not held,
  // "内存池重新分配内存无效！" for n > 4,000,000, "内存池无法重新分配内存！" when out of memory.
  float* Grow(float* p, int64_t n);
  // Gives p back (unknown pointers are ignored); release frees its storage. Then removes the last
  // block when it is not the first, has no slot in use and was idle for 2 seconds or more.
  void GiveBack(float* p, bool release);
  // Capacity in floats of the buffer p, 0 when the pool does not hold it.
  int64_t Capacity(const float* p) const;

  // For tests and the memory view: blocks in the chain and slots in use.
  int BlockCount() const;
  int SlotsInUse() const;
  bool WarningShown() const { return warned_; }

  // The capacity rule: the capacity that holds n floats starting from cap, or cap unchanged
  // when it already has room; -1 when n is above kMaxFloats or negative.
  static int64_t CapacityFor(int64_t cap, int64_t n);

 private:
  struct Slot {
    bool inUse = false;
    float* buffer = nullptr;
    int64_t capacity = 0;
  };
  struct Block {
    Slot slots[kSlotsPerBlock];
    uint64_t lastUsed = 0;
  };

  void Fit(Slot& s, int64_t n, bool growing);
  void MaybeWarn(int64_t newCap, bool cut);
  void DropIdleTail();

  const platform::Clock& clock_;
  MemoryLoad& memory_;
  mutable platform::CriticalSection lock_;  // guards everything below
  std::vector<std::unique_ptr<Block>> chain_;
  std::unordered_map<const float*, Slot*> held_;
  std::unordered_map<const Slot*, Block*> owner_;
  bool warned_ = false;
};

}  // namespace formula
