// A queue of whole frames shared by one producer thread and its consumers. Frames cut from one
// read travel together in one block (one allocation per read, not per frame); consumers take
// them one at a time, copied out under the lock. The lock guards only the blocks, the counts
// and the wake count; no other lock is taken while holding it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kx::channel {

// Frames laid end to end; ends[i] is where frame i ends in bytes.
struct FrameBlock {
  std::string bytes;
  std::vector<uint32_t> ends;
  uint64_t tag = 0;  // the owner's mark for the whole block (the connection it belongs to)
  void Add(const uint8_t* p, size_t n) {
    bytes.append(reinterpret_cast<const char*>(p), n);
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  bool empty() const { return ends.empty(); }
};

class FrameQueue {
 public:
  // One frame as its own block, carrying tag.
  void Push(std::string frame, uint64_t tag = 0);
  // Moves a block in and wakes waiters once; returns the number of frames queued afterwards.
  size_t PushBlock(FrameBlock&& block);
  bool Pop(std::string* out);
  // Copies the oldest frame into out (at most cap bytes) and removes it; *length gets the
  // frame's whole length. False when none is queued.
  bool PopInto(uint8_t* out, size_t cap, size_t* length);
  // Waits up to timeoutMs for a frame. Also returns (false) early when Wake is called, so a
  // waiter can look at its other conditions (state, abort, stop).
  bool WaitPop(std::string* out, uint32_t timeoutMs, uint64_t* tag = nullptr);
  // Waits up to timeoutMs until a frame is queued (or Wake); true when one is.
  bool WaitNonEmpty(uint32_t timeoutMs);
  void Wake();
  // Waits up to timeoutMs until fewer than `limit` frames are queued; true when so.
  bool WaitForSpace(size_t limit, uint32_t timeoutMs);
  size_t Clear();
  size_t Size() const;

 private:
  struct Entry {
    FrameBlock block;
    size_t next = 0;  // index of the next frame to hand out
  };
  // Takes the front frame's bounds; the caller holds m_ and has checked count_ > 0.
  void Front(const char** p, size_t* n);
  // Drops the front frame; true when a producer waiting for room should be woken.
  bool DropFront();

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Entry> q_;
  size_t count_ = 0;
  uint64_t wakes_ = 0;
  size_t spaceWanted_ = 0;  // a producer waits until fewer frames than this are queued (0: none)
};

}  // namespace kx::channel
