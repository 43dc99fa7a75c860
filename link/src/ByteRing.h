// CByteRing: the receive ring of a link, raw bytes read from the connection and not yet cut
// into frames. Callers read at most Free() bytes, so a write never loses data; frames are
// taken from the front with Peek/Consume.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>

namespace kx::link {

class CByteRing {
 public:
  static constexpr size_t kSize = 69632;

  CByteRing() : buf_(new char[kSize]) {}

  // Bytes that can be written now. One byte always stays free so a full ring is never
  // mistaken for an empty one.
  size_t Free() const;
  size_t Buffered() const;
  // Appends n bytes; returns n, or -1 (writing nothing) when n exceeds Free().
  long Write(const char* p, size_t n);
  // Copies up to max bytes from the front, unwrapped, into out; returns the count.
  size_t Peek(char* out, size_t max) const;
  // Drops n bytes from the front (at most what is buffered).
  void Consume(size_t n);
  void Clear();

 private:
  size_t BufferedLocked() const { return write_ >= read_ ? write_ - read_ : kSize - read_ + write_; }

  mutable std::mutex m_;  // guards indices and contents; no other lock is taken under it
  std::unique_ptr<char[]> buf_;
  size_t read_ = 0;
  size_t write_ = 0;
};

}  // namespace kx::link
