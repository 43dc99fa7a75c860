/*
 * Queues blocks of frames. Each Entry holds one FrameBlock, with the frames back to back in bytes,
 * ends giving cumulative end offsets, and next indexing the first frame not yet taken. count_
 * counts frames across all blocks. Every take goes through Front and DropFront under m_. One
 * condition variable serves waits for frames and waits for space, and wakes_ lets Wake and Clear
 * end any wait early.
 */
#include "FrameQueue.h"

#include <chrono>
#include <cstring>

namespace kx::channel {

void FrameQueue::Push(std::string frame, uint64_t tag) {
  FrameBlock b;
  b.tag = tag;
  b.ends.push_back(static_cast<uint32_t>(frame.size()));
  b.bytes = std::move(frame);
  PushBlock(std::move(b));
}

size_t FrameQueue::PushBlock(FrameBlock&& block) {
  if (block.empty()) return Size();
  size_t n;
  {
    std::lock_guard<std::mutex> g(m_);
    count_ += block.ends.size();
    q_.push_back(Entry{std::move(block), 0});
    n = count_;
  }
  cv_.notify_all();
  return n;
}

void FrameQueue::Front(const char** p, size_t* n) {
  const Entry& e = q_.front();
  // For example, ends {10, 25} with next 1 gives the frame at bytes 10 to 25, 15 bytes long.
  size_t begin = e.next == 0 ? 0 : e.block.ends[e.next - 1];
  *p = e.block.bytes.data() + begin;
  *n = e.block.ends[e.next] - begin;
}

bool FrameQueue::DropFront() {
  Entry& e = q_.front();
  if (++e.next == e.block.ends.size()) q_.pop_front();
  --count_;
  // Only a take that brings count_ below a pending WaitForSpace limit makes the caller notify.
  if (spaceWanted_ && count_ < spaceWanted_) {
    spaceWanted_ = 0;
    return true;
  }
  return false;
}

bool FrameQueue::Pop(std::string* out) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(m_);
    if (count_ == 0) return false;
    const char* p;
    size_t n;
    Front(&p, &n);
    out->assign(p, n);
    wake = DropFront();
  }
  if (wake) cv_.notify_all();
  return true;
}

bool FrameQueue::PopInto(uint8_t* out, size_t cap, size_t* length) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(m_);
    if (count_ == 0) return false;
    const char* p;
    size_t n;
    Front(&p, &n);
    std::memcpy(out, p, n < cap ? n : cap);
    *length = n;
    wake = DropFront();
  }
  if (wake) cv_.notify_all();
  return true;
}

bool FrameQueue::WaitPop(std::string* out, uint32_t timeoutMs, uint64_t* tag) {
  bool wake;
  {
    std::unique_lock<std::mutex> g(m_);
    uint64_t seen = wakes_;
    // Returns false on time-out, or when woken with nothing queued; a wake while frames are queued
    // still takes one.
    cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return count_ > 0 || wakes_ != seen; });
    if (count_ == 0) return false;
    const char* p;
    size_t n;
    Front(&p, &n);
    out->assign(p, n);
    if (tag) *tag = q_.front().block.tag;
    wake = DropFront();
  }
  if (wake) cv_.notify_all();
  return true;
}

bool FrameQueue::WaitNonEmpty(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(m_);
  uint64_t seen = wakes_;
  cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return count_ > 0 || wakes_ != seen; });
  return count_ > 0;
}

bool FrameQueue::WaitForSpace(size_t limit, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(m_);
  uint64_t seen = wakes_;
  spaceWanted_ = limit;
  bool ok = cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return count_ < limit || wakes_ != seen; });
  // Reset on every exit, so DropFront stops notifying once nobody waits for space.
  spaceWanted_ = 0;
  return ok && count_ < limit;
}

void FrameQueue::Wake() {
  {
    std::lock_guard<std::mutex> g(m_);
    ++wakes_;
  }
  cv_.notify_all();
}

size_t FrameQueue::Clear() {
  std::deque<Entry> gone;
  size_t n;
  {
    std::lock_guard<std::mutex> g(m_);
    // Swapping lets the blocks be freed after the lock is released, when gone goes out of scope.
    gone.swap(q_);
    n = count_;
    count_ = 0;
    ++wakes_;
  }
  cv_.notify_all();
  return n;
}

size_t FrameQueue::Size() const {
  std::lock_guard<std::mutex> g(m_);
  return count_;
}

}  // namespace kx::channel
