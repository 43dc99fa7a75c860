// The relay's containers: a locked FIFO of nodes, a ring of short text lines, a page allocator
// and the session list with independent cursors. Each has one lock, held only for pointer and
// counter updates (never across a callback or a socket call) and never while taking another.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sync.h"
#include "relay/PoolNode.h"

namespace kx::relay {

// Locked FIFO of nodes (not an allocator).
class TMyMemPool {
 public:
  // Start-up only, before threads run: appends without locking; counts in queued and total.
  void Preload(PoolNode* n);
  PoolNode* Get();  // head or nullptr
  // Takes every queued node at once (one lock for the lot): the first node, the rest linked
  // through next, nullptr when empty; *count gets how many.
  PoolNode* TakeAll(int* count = nullptr);
  // Returns the number queued after this put (1: the queue was empty).
  int Put(PoolNode* n);
  // Counters are read without the lock (status display, "anything queued?" checks).
  int Taken() const { return taken_.load(std::memory_order_relaxed); }
  int Queued() const { return queued_.load(std::memory_order_relaxed); }
  int Total() const { return total_.load(std::memory_order_relaxed); }

 private:
  void PushBack(PoolNode* n);
  mutable platform::CriticalSection lock_;  // guards the links and the counters
  PoolNode* head_ = nullptr;
  PoolNode* tail_ = nullptr;
  std::atomic<int> taken_{0}, queued_{0}, total_{0};
};

// Ring of text slots keeping the newest N lines; lines longer than 100 bytes are cut.
class TMyRingMemPool {
 public:
  static constexpr size_t kSlotText = 100;
  TMyRingMemPool(size_t slots, size_t limit);
  void Write(std::string_view line);
  // The visible lines, oldest first (at most the limit).
  std::vector<std::string> Lines() const;
  size_t InUse() const;

 private:
  struct Slot {
    uint16_t len = 0;
    char text[kSlotText];
  };
  mutable platform::CriticalSection lock_;
  std::vector<Slot> slots_;
  size_t limit_;
  size_t head_ = 0, write_ = 0, inUse_ = 0;
};

// Page allocator: bump allocation in 65,536-byte pages, whole pages recycled when empty.
class TMyMemAllotPool {
 public:
  static constexpr uint32_t kPageSize = 65536;
  static constexpr int kMaxPages = 10000;
  // Largest request that still fits a page with its header.
  static constexpr uint32_t kMaxRequest = kPageSize - 8 - kBlockHeader + 7;

  explicit TMyMemAllotPool(int pages, int maxPages = kMaxPages);
  ~TMyMemAllotPool();
  // A zeroed block of at least `size` payload bytes, or nullptr. The payload is node->data.
  // zero=false skips clearing the payload for a caller that writes all of it at once.
  PoolNode* Allocate(uint32_t size, bool zero = true);
  void Release(PoolNode* block);
  // Releases n blocks under one lock (a consumer that handles a batch).
  void ReleaseMany(PoolNode* const* blocks, size_t n);

  static uint32_t BlockSize(uint32_t request) { return ((request + kBlockHeader) & ~7u) + 8u; }

  struct Figures {
    int pagesAtStart, freePages, pagesInUse, pagesCreated;
    int currentPageFree;
  };
  Figures Stats() const;

 private:
  struct Page {
    char* mem = nullptr;
    int32_t freeBytes = kPageSize;  // -1: closed for new allocations
    uint32_t bump = 0;
    uint32_t inUse = 0;
    int32_t nextFree = -1;
    bool onFreeList = false;
  };
  bool NewCurrent();
  void ReleaseLocked(PoolNode* block);
  mutable platform::CriticalSection lock_;  // guards everything below
  std::vector<Page> pages_;
  int maxPages_;
  int current_ = -1;
  int freeHead_ = -1, freeTail_ = -1;
  int created_ = 0, atStart_ = 0, freeCount_ = 0, inUseCount_ = 0;
  int currentFree_ = kPageSize;
};

// Doubly linked session list with seven cursors that let several threads walk it without
// handing one session to the same cursor twice at once.
class TMyMemList {
 public:
  static constexpr int kCursors = 7;
  void Insert(PoolNode* n);
  bool Remove(PoolNode* n);
  // Next node under cursor c that is in the list and not already taken by c; marks it taken.
  PoolNode* Borrow(int c);
  void GiveBack(PoolNode* n, int c);
  bool Contains(PoolNode* n) const;
  int Count() const;

 private:
  mutable platform::CriticalSection lock_;  // guards links, cursors, flags and the count
  PoolNode* first_ = nullptr;
  PoolNode* last_ = nullptr;
  PoolNode* cursor_[kCursors] = {};
  int count_ = 0;
};

}  // namespace kx::relay
