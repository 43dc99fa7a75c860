/*
 * A mutex-guarded ring of fixed-size entries that grows by kGrowStep slots when full, up to an
 * optional maximum. Growing copies the waiting entries, oldest first, to the start of the new
 * array. Front and PopInto copy out the oldest entry; Clear frees the storage, so the next Push
 * allocates again.
 */
#include "MsgQueue.h"

#include <algorithm>
#include <cstring>

namespace kx::link {

void CMsgQueue::SetMax(size_t maxEntries) {
  std::lock_guard<std::mutex> g(m_);
  // Rounded up to whole growth steps because capacity only ever grows by a step; 0 leaves growth
  // unbounded.
  max_ = (maxEntries + kGrowStep - 1) / kGrowStep * kGrowStep;
}

bool CMsgQueue::Push(const char* data, size_t len) {
  // len must leave room for the terminating NUL written at data[len].
  if (len >= kDataSize) return false;
  std::lock_guard<std::mutex> g(m_);
  size_t count = CountLocked();
  if (count == capacity_) {
    if (max_ != 0 && capacity_ >= max_) return false;
    size_t cap = capacity_ + kGrowStep;
    std::unique_ptr<Entry[]> grown(new (std::nothrow) Entry[cap]);
    if (!grown) return false;
    for (size_t i = 0; i < cap; ++i) grown[i].kind = -1;
    // Unwraps the ring: the oldest entry lands at index 0, which is why read_ becomes 0 and write_
    // becomes count.
    for (size_t i = 0; i < count; ++i) grown[i] = slots_[(read_ + i) % capacity_];
    slots_ = std::move(grown);
    capacity_ = cap;
    read_ = 0;
    write_ = count;
    wrapped_ = false;
  }
  Entry& e = slots_[write_];
  e.kind = 0;
  e.len = static_cast<int32_t>(len);
  if (len) std::memcpy(e.data, data, len);
  e.data[len] = '\0';
  if (++write_ == capacity_) { write_ = 0; wrapped_ = true; }
  return true;
}

long CMsgQueue::CopyFront(char* out, size_t cap) const {
  if (CountLocked() == 0) return -1;
  const Entry& e = slots_[read_];
  size_t n = std::min(static_cast<size_t>(e.len), cap);
  std::memcpy(out, e.data, n);
  if (n < cap) out[n] = '\0';
  // The stored length is returned even when it exceeds cap, so a caller can see the copy was cut;
  // out is then not terminated.
  return e.len;
}

void CMsgQueue::PopLocked() {
  slots_[read_].kind = -1;
  if (++read_ == capacity_) { read_ = 0; wrapped_ = false; }
}

long CMsgQueue::Front(char* out, size_t cap) const {
  std::lock_guard<std::mutex> g(m_);
  return CopyFront(out, cap);
}

long CMsgQueue::PopInto(char* out, size_t cap) {
  std::lock_guard<std::mutex> g(m_);
  long n = CopyFront(out, cap);
  if (n >= 0) PopLocked();
  return n;
}

bool CMsgQueue::Pop() {
  std::lock_guard<std::mutex> g(m_);
  if (CountLocked() == 0) return false;
  PopLocked();
  return true;
}

size_t CMsgQueue::Count() const {
  std::lock_guard<std::mutex> g(m_);
  return CountLocked();
}

void CMsgQueue::Clear() {
  std::lock_guard<std::mutex> g(m_);
  slots_.reset();
  capacity_ = read_ = write_ = 0;
  wrapped_ = false;
}

}  // namespace kx::link
