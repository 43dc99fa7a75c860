// Cuts whole frames out of a connection's byte stream (the receive ring) and hands out the
// frames of carrier blocks one by one. Owned by one thread; no locks, no I/O.
//
// The frames cut are a function of the bytes alone, never of how they were split into reads:
// a header is judged only once enough bytes are there to judge it, and bytes that cannot begin
// a frame are skipped up to the next byte that can (':' or F9) rather than clearing everything
// buffered, so a frame behind garbage is not lost.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "channel/FrameFormat.h"

namespace kx::channel {

struct FrameView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class FrameCutter {
 public:
  FrameCutter();

  // Appends n bytes. Returns n, or 0 when they do not fit into the ring (they are lost; after
  // more than 100 such refusals in a row the ring is cleared).
  size_t Write(const uint8_t* p, size_t n);
  // Room to read into directly: at least `want` bytes when they fit (else null), followed by
  // Commit(n) with the bytes actually placed there. Same rules as Write.
  uint8_t* WriteSpace(size_t want);
  void Commit(size_t n) { wr_ += n; }
  // The next whole frame, or false when none is complete. The view stays valid until the next
  // call of any member.
  bool Next(FrameView* out);
  void Clear();

  size_t buffered() const { return wr_ - rd_; }
  uint64_t skippedBytes() const { return skipped_; }
  uint64_t droppedCarriers() const { return droppedCarriers_; }

 private:
  enum class Head { kNeedMore, kFrame, kBad };
  Head Measure(const uint8_t* p, size_t avail, size_t* len) const;
  void Skip();
  void OpenCarrier(const uint8_t* frame, size_t len);
  bool NextFromCarrier(FrameView* out);

  std::vector<uint8_t> ring_;
  size_t rd_ = 0, wr_ = 0;
  int failedWrites_ = 0;
  std::vector<uint8_t> block_;
  size_t blockSize_ = 0, blockRd_ = 0;
  uint64_t skipped_ = 0, droppedCarriers_ = 0;
};

}  // namespace kx::channel
