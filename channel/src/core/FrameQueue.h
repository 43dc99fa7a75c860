// A queue of whole frames shared by one producer thread and its consumers. Its lock guards
// only the deque and the wake count; no other lock is taken while holding it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kx::channel {

class FrameQueue {
 public:
  void Push(std::string frame);
  // Moves every frame of `frames` in under one lock and wakes waiters once; leaves it empty.
  // Returns the queue size afterwards.
  size_t PushAll(std::vector<std::string>& frames);
  void PushFront(std::string frame);
  bool Pop(std::string* out);
  // Waits up to timeoutMs for a frame. Also returns (false) early when Wake is called, so a
  // waiter can look at its other conditions (state, abort, stop).
  bool WaitPop(std::string* out, uint32_t timeoutMs);
  void Wake();
  size_t Clear();
  size_t Size() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> q_;
  uint64_t wakes_ = 0;
};

}  // namespace kx::channel
