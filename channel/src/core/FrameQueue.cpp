#include "FrameQueue.h"

#include <chrono>

namespace kx::channel {

void FrameQueue::Push(std::string frame) {
  {
    std::lock_guard<std::mutex> g(m_);
    q_.push_back(std::move(frame));
  }
  cv_.notify_all();
}

size_t FrameQueue::PushAll(std::vector<std::string>& frames) {
  size_t n;
  {
    std::lock_guard<std::mutex> g(m_);
    for (auto& f : frames) q_.push_back(std::move(f));
    n = q_.size();
  }
  frames.clear();
  cv_.notify_all();
  return n;
}

void FrameQueue::PushFront(std::string frame) {
  {
    std::lock_guard<std::mutex> g(m_);
    q_.push_front(std::move(frame));
  }
  cv_.notify_all();
}

bool FrameQueue::Pop(std::string* out) {
  std::lock_guard<std::mutex> g(m_);
  if (q_.empty()) return false;
  *out = std::move(q_.front());
  q_.pop_front();
  return true;
}

bool FrameQueue::WaitPop(std::string* out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(m_);
  uint64_t seen = wakes_;
  cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !q_.empty() || wakes_ != seen; });
  if (q_.empty()) return false;
  *out = std::move(q_.front());
  q_.pop_front();
  return true;
}

void FrameQueue::Wake() {
  {
    std::lock_guard<std::mutex> g(m_);
    ++wakes_;
  }
  cv_.notify_all();
}

size_t FrameQueue::Clear() {
  std::deque<std::string> gone;
  {
    std::lock_guard<std::mutex> g(m_);
    gone.swap(q_);
    ++wakes_;
  }
  cv_.notify_all();
  return gone.size();
}

size_t FrameQueue::Size() const {
  std::lock_guard<std::mutex> g(m_);
  return q_.size();
}

}  // namespace kx::channel
