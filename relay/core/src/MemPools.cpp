/*
 * Provides the relay's shared memory structures, each guarded by its own lock: a FIFO of pool
 * nodes with queued and taken counts, a ring that keeps only the latest text lines, a page
 * allocator that carves blocks by bumping an offset and reuses a page once all its blocks are
 * released, and an active list that separate cursors walk round-robin. PoolNode is the common
 * link: the page allocator hands one out, and the FIFOs and the list chain the same node through
 * its next and prev fields. The list's flags byte marks membership and which cursor has borrowed a
 * node.
 */
#include "relay/MemPools.h"

#include <cstring>

namespace kx::relay {

// ---- TMyMemPool ----

void TMyMemPool::PushBack(PoolNode* n) {
  // The caller holds the lock or has sole access; the node is appended at the tail, so Get returns
  // nodes in the order they were put.
  n->next = nullptr;
  n->prev = tail_;
  if (tail_) tail_->next = n; else head_ = n;
  tail_ = n;
}

// Preload takes no lock and counts the node into total_, the figure that the status text reports
// as the number of sessions.
void TMyMemPool::Preload(PoolNode* n) {
  PushBack(n);
  ++queued_;
  ++total_;
}

PoolNode* TMyMemPool::Get() {
  platform::Lock g(lock_);
  PoolNode* n = head_;
  if (!n) return nullptr;
  head_ = n->next;
  if (head_) head_->prev = nullptr; else tail_ = nullptr;
  n->next = n->prev = nullptr;
  --queued_;
  ++taken_;
  return n;
}

PoolNode* TMyMemPool::TakeAll(int* count) {
  platform::Lock g(lock_);
  PoolNode* first = head_;
  // The whole chain is detached at once; the nodes stay linked through next, and their count is
  // moved from queued to taken.
  const int n = queued_.load();
  head_ = tail_ = nullptr;
  queued_ -= n;
  taken_ += n;
  if (count) *count = n;
  return first;
}

int TMyMemPool::Put(PoolNode* n) {
  // A null node changes nothing and just reports the current count.
  if (!n) return queued_.load();
  platform::Lock g(lock_);
  PushBack(n);
  --taken_;
  // Returns the new queued count, so a result of 1 means the queue was empty before this Put.
  return ++queued_;
}

// ---- TMyRingMemPool ----

TMyRingMemPool::TMyRingMemPool(size_t slots, size_t limit) : slots_(slots ? slots : 1), limit_(limit) {
  // Limit is kept within 1..slot count; slots 0 still gets one slot.
  if (limit_ > slots_.size()) limit_ = slots_.size();
  if (limit_ == 0) limit_ = 1;
}

void TMyRingMemPool::Write(std::string_view line) {
  platform::Lock g(lock_);
  Slot& s = slots_[write_];
  // Longer lines are cut to kSlotText bytes.
  size_t n = line.size() < kSlotText ? line.size() : kSlotText;
  if (n) std::memcpy(s.text, line.data(), n);
  s.len = static_cast<uint16_t>(n);
  write_ = (write_ + 1) % slots_.size();
  // Once limit lines are held, each write drops the oldest: with 4 slots and limit 3, the fourth
  // write leaves head at 1, so Lines returns slots 1, 2 and 3.
  if (inUse_ < limit_) {
    ++inUse_;
  } else {
    head_ = (head_ + 1) % slots_.size();
  }
}

std::vector<std::string> TMyRingMemPool::Lines() const {
  platform::Lock g(lock_);
  std::vector<std::string> out;
  out.reserve(inUse_);
  for (size_t i = 0; i < inUse_; ++i) {
    const Slot& s = slots_[(head_ + i) % slots_.size()];
    out.emplace_back(s.text, s.len);
  }
  return out;
}

size_t TMyRingMemPool::InUse() const {
  platform::Lock g(lock_);
  return inUse_;
}

// ---- TMyMemAllotPool ----

TMyMemAllotPool::TMyMemAllotPool(int pages, int maxPages) : maxPages_(maxPages) {
  pages_.resize(static_cast<size_t>(maxPages_));
  // The starting page count is clamped to 1..maxPages; every page slot exists from the start, but
  // memory is allocated only for these pages.
  if (pages < 1) pages = 1;
  if (pages > maxPages_) pages = maxPages_;
  for (int i = 0; i < pages; ++i) {
    pages_[i].mem = static_cast<char*>(std::calloc(1, kPageSize));
    ++created_;
  }
  atStart_ = created_;
  // Page 0 is current from the start and therefore never on the free list.
  current_ = 0;
  inUseCount_ = 1;
  // Pages 1 onward are queued on the free list in index order, while page 0 serves as the current
  // page.
  for (int i = 1; i < pages; ++i) {
    pages_[i].onFreeList = true;
    pages_[i].nextFree = -1;
    if (freeTail_ >= 0) pages_[freeTail_].nextFree = i; else freeHead_ = i;
    freeTail_ = i;
    ++freeCount_;
  }
}

TMyMemAllotPool::~TMyMemAllotPool() {
  for (auto& p : pages_) std::free(p.mem);
}

// Called under the lock; takes the oldest free page, otherwise allocates a new one until maxPages_
// exist, and makes it current with all its bytes free. Returns false when neither is possible.
bool TMyMemAllotPool::NewCurrent() {
  int next = -1;
  if (freeHead_ >= 0) {
    next = freeHead_;
    freeHead_ = pages_[next].nextFree;
    if (freeHead_ < 0) freeTail_ = -1;
    pages_[next].onFreeList = false;
    pages_[next].nextFree = -1;
    --freeCount_;
  } else {
    if (created_ >= maxPages_) return false;
    next = created_;
    pages_[next].mem = static_cast<char*>(std::calloc(1, kPageSize));
    if (!pages_[next].mem) return false;
    ++created_;
  }
  Page& p = pages_[next];
  p.freeBytes = kPageSize;
  p.bump = 0;
  p.inUse = 0;
  current_ = next;
  ++inUseCount_;
  return true;
}

PoolNode* TMyMemAllotPool::Allocate(uint32_t size, bool zero) {
  if (size > kMaxRequest) return nullptr;
  const uint32_t block = BlockSize(size);
  platform::Lock g(lock_);
  Page* p = &pages_[current_];
  // The current page is short of room for this block.
  if (p->freeBytes < static_cast<int32_t>(block)) {
    // Close the current page; it returns to the free list when its last block is released.
    int old = current_;
    if (pages_[old].inUse == 0) {
      // Nothing lives in it: it can simply start over.
      pages_[old].bump = 0;
      pages_[old].freeBytes = kPageSize;
    } else {
      // A freeBytes of -1 marks the page as closed: no more blocks are carved from it, and
      // ReleaseLocked puts it on the free list when its last block is released.
      pages_[old].freeBytes = -1;
      --inUseCount_;
      if (!NewCurrent()) {
        // Keep a current page: the old one stays current but closed, so nothing is carved
        // from it; the next allocation tries again.
        ++inUseCount_;
        currentFree_ = 0;
        return nullptr;
      }
      // inUseCount_ counts pages holding blocks or current; the closed page still holds blocks.
      ++inUseCount_;
    }
    p = &pages_[current_];
    // Even a fresh page may lack room, and then the request fails.
    if (p->freeBytes < static_cast<int32_t>(block)) return nullptr;
  }
  char* at = p->mem + p->bump;
  // Only the header is cleared when zero is false, which leaves the caller to write every data
  // byte.
  std::memset(at, 0, zero ? block : kBlockHeader);
  auto* n = reinterpret_cast<PoolNode*>(at);
  n->data = at + kBlockHeader;
  // The page index is stored in the block so that a release can find its page.
  n->page = static_cast<uint16_t>(current_);
  n->size = block;
  p->bump += block;
  p->freeBytes -= static_cast<int32_t>(block);
  p->inUse += block;
  // A snapshot for Stats, taken under the same lock.
  currentFree_ = p->freeBytes;
  return n;
}

void TMyMemAllotPool::Release(PoolNode* n) {
  if (!n) return;
  platform::Lock g(lock_);
  ReleaseLocked(n);
}

void TMyMemAllotPool::ReleaseMany(PoolNode* const* blocks, size_t n) {
  if (n == 0) return;
  platform::Lock g(lock_);
  for (size_t i = 0; i < n; ++i)
    if (blocks[i]) ReleaseLocked(blocks[i]);
}

void TMyMemAllotPool::ReleaseLocked(PoolNode* n) {
  Page& p = pages_[n->page];
  // Pages count bytes in use, not blocks, so a page empties only when every block carved from it
  // has been released.
  p.inUse -= n->size;
  if (p.inUse != 0) return;
  // Only a closed page that is no longer current goes on the free list; the current page stays
  // current and is only reset.
  if (p.freeBytes < 0 && n->page != current_) {
    p.onFreeList = true;
    p.nextFree = -1;
    if (freeTail_ >= 0) pages_[freeTail_].nextFree = n->page; else freeHead_ = n->page;
    freeTail_ = n->page;
    ++freeCount_;
    --inUseCount_;
  }
  // An empty page starts over from its beginning (the current one at once).
  p.bump = 0;
  p.freeBytes = kPageSize;
  if (n->page == current_) currentFree_ = kPageSize;
}

TMyMemAllotPool::Figures TMyMemAllotPool::Stats() const {
  platform::Lock g(lock_);
  return Figures{atStart_, freeCount_, inUseCount_, created_, currentFree_};
}

// ---- TMyMemList ----

void TMyMemList::Insert(PoolNode* n) {
  // Flags 1 marks the node as in the list and clears any borrow bits; the first node inserted
  // becomes the position of every cursor.
  platform::Lock g(lock_);
  n->next = nullptr;
  n->prev = last_;
  if (last_) last_->next = n; else first_ = n;
  last_ = n;
  n->flags = 1;
  if (count_ == 0)
    for (auto& c : cursor_) c = n;
  ++count_;
}

bool TMyMemList::Remove(PoolNode* n) {
  platform::Lock g(lock_);
  // A node not in the list is refused, so with several callers only the first Remove of a node
  // returns true.
  if (!(n->flags & 1)) return false;
  n->flags &= static_cast<uint8_t>(~1u);
  // Cursors resting on the removed node move to its successor, wrapping to the head; they become
  // null when it was the only node.
  PoolNode* succ = n->next ? n->next : (first_ != n ? first_ : nullptr);
  for (auto& c : cursor_)
    if (c == n) c = succ;
  if (n->prev) n->prev->next = n->next; else first_ = n->next;
  if (n->next) n->next->prev = n->prev; else last_ = n->prev;
  n->next = n->prev = nullptr;
  --count_;
  if (count_ == 0)
    for (auto& c : cursor_) c = nullptr;
  return true;
}

PoolNode* TMyMemList::Borrow(int c) {
  platform::Lock g(lock_);
  // A null cursor starts again at the head; the cursor then steps on, wrapping at the end of the
  // list, whether or not this node is handed out.
  PoolNode* n = cursor_[c];
  if (!n) {
    cursor_[c] = first_;
    n = first_;
    if (!n) return nullptr;
  }
  cursor_[c] = n->next ? n->next : first_;
  // Bit 1 << (c + 1) marks a borrow by cursor c. For c 1 the mask is 5, so a node with flags 5 is
  // already held by that cursor and yields null, while borrows by other cursors do not block it.
  const uint8_t mask = static_cast<uint8_t>(1u | (2u << c));
  if ((n->flags & mask) != 1) return nullptr;
  n->flags |= static_cast<uint8_t>(2u << c);
  return n;
}

void TMyMemList::GiveBack(PoolNode* n, int c) {
  if (!n) return;
  platform::Lock g(lock_);
  n->flags &= static_cast<uint8_t>(~(2u << c));
}

bool TMyMemList::Contains(PoolNode* n) const {
  platform::Lock g(lock_);
  return n->flags & 1;
}

int TMyMemList::Count() const {
  platform::Lock g(lock_);
  return count_;
}

}  // namespace kx::relay
