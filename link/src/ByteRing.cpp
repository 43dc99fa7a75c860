/*
 * Every method takes m_ and works on read_ and write_ taken modulo kSize, copying in at most two
 * pieces where data wraps past the end of the buffer. Write moves write_ and Consume moves read_;
 * Peek moves neither, so a frame is read first and dropped afterwards.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace kx::link {

size_t CByteRing::Free() const {
  std::lock_guard<std::mutex> g(m_);
  return kSize - 1 - BufferedLocked();
}

size_t CByteRing::Buffered() const {
  std::lock_guard<std::mutex> g(m_);
  return BufferedLocked();
}

long CByteRing::Write(const char* p, size_t n) {
  std::lock_guard<std::mutex> g(m_);
  if (n > kSize - 1 - BufferedLocked()) return -1;
  size_t first = std::min(n, kSize - write_);
  std::memcpy(buf_.get() + write_, p, first);
  std::memcpy(buf_.get(), p + first, n - first);
  // With write_ 69630 and n 5, 2 bytes go at the end, 3 at the start, and write_ becomes 3.
  write_ = (write_ + n) % kSize;
  return static_cast<long>(n);
}

size_t CByteRing::Peek(char* out, size_t max) const {
  std::lock_guard<std::mutex> g(m_);
  size_t n = std::min(max, BufferedLocked());
  size_t first = std::min(n, kSize - read_);
  std::memcpy(out, buf_.get() + read_, first);
  std::memcpy(out + first, buf_.get(), n - first);
  return n;
}

void CByteRing::Consume(size_t n) {
  std::lock_guard<std::mutex> g(m_);
  n = std::min(n, BufferedLocked());
  read_ = (read_ + n) % kSize;
}

void CByteRing::Clear() {
  std::lock_guard<std::mutex> g(m_);
  read_ = write_ = 0;
}

}  // namespace kx::link
