// CMsgQueue: a growable circular array of fixed 4,104-byte entries (kind word, length,
// 4,096 data bytes) with its own lock. Storage is allocated on the first push and grows by
// 1,000 entries; a maximum (0 = none) bounds it, rounded up to a whole step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kx::link {

class CMsgQueue {
 public:
  static constexpr size_t kDataSize = 4096;
  static constexpr size_t kGrowStep = 1000;

  explicit CMsgQueue(size_t maxEntries = 0) { SetMax(maxEntries); }

  void SetMax(size_t maxEntries);
  // Copies len bytes (0 <= len < 4096) as a new newest entry. False when the length is out of
  // range or the queue is at its maximum; nothing is queued then.
  bool Push(const char* data, size_t len);
  // Copies the oldest entry into out (capacity cap, NUL-terminated when room remains) without
  // removing it; returns its length, or -1 when empty. At most cap bytes are copied.
  long Front(char* out, size_t cap) const;
  // Copies and removes the oldest entry; -1 when empty.
  long PopInto(char* out, size_t cap);
  // Removes the oldest entry; false when empty.
  bool Pop();
  size_t Count() const;
  void Clear();

 private:
  struct Entry {
    int32_t kind;  // 0 queued, -1 never used
    int32_t len;
    char data[kDataSize + 1];
  };
  size_t CountLocked() const { return wrapped_ ? capacity_ - read_ + write_ : write_ - read_; }
  long CopyFront(char* out, size_t cap) const;
  void PopLocked();

  mutable std::mutex m_;  // guards everything below; no other lock is taken under it
  std::unique_ptr<Entry[]> slots_;
  size_t max_ = 0;
  size_t capacity_ = 0;
  size_t read_ = 0;
  size_t write_ = 0;
  bool wrapped_ = false;
};

}  // namespace kx::link
