// Locks and events with the meaning the components expect from the Windows primitives.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Critical section: a non-recursive mutex held only for short updates.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  std::mutex& native() { return m_; }
  // BasicLockable, so std::lock_guard<CriticalSection> works.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::mutex m_;
};

using Lock = std::lock_guard<CriticalSection>;

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Event object. Manual-reset stays signalled until Reset; auto-reset releases one waiter and
// clears itself. Wait returns true when signalled, false on time-out.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false)
      : manual_(manualReset), signalled_(initialState) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    { std::lock_guard<std::mutex> g(m_); signalled_ = true; }
    if (manual_) cv_.notify_all(); else cv_.notify_one();
  }
  void Reset() { std::lock_guard<std::mutex> g(m_); signalled_ = false; }
  bool IsSet() { std::lock_guard<std::mutex> g(m_); return signalled_; }

  bool Wait(uint32_t timeoutMs = kInfinite) {
    std::unique_lock<std::mutex> g(m_);
    if (timeoutMs == kInfinite) {
      cv_.wait(g, [&] { return signalled_; });
    } else if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return signalled_; })) {
      return false;
    }
    if (!manual_) signalled_ = false;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  const bool manual_;
  bool signalled_;
};

}  // namespace platform
