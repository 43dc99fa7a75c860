/*
 * Bytes arrive in ring_ through WriteSpace and Commit, and Next cuts whole frames from rd_,
 * measuring each by its header kind. A frame whose extended header gives kCarrierType is not
 * handed out: OpenCarrier copies or expands its payload into block_, and the following Next calls
 * return the frames inside that block before reading the ring again. Returned views point into
 * ring_ or block_, so they last only until the next write or carrier.
 */
#include "channel/FrameCutter.h"

#include <cstring>

#include "channel/BlockExpand.h"

namespace kx::channel {

FrameCutter::FrameCutter() : ring_(kRingSize) {}

void FrameCutter::Clear() {
  rd_ = wr_ = 0;
  blockSize_ = blockRd_ = 0;
}

uint8_t* FrameCutter::WriteSpace(size_t n) {
  if (n == 0) return nullptr;
  // A write that does not fit is refused. After more than 100 refusals in a row, the ring's
  // buffered bytes are dropped so a stuck stream can recover, and any accepted write resets the
  // count.
  if (n >= kRingSize - buffered()) {
    if (++failedWrites_ > 100) {
      Clear();
      failedWrites_ = 0;
    }
    return nullptr;
  }
  failedWrites_ = 0;
  // When the write would run past the end, the unread bytes move to the front. For example, rd_
  // 100 and wr_ size−10 become 0 and size−110. The free-space check above guarantees that n then
  // fits.
  if (wr_ + n > ring_.size()) {
    std::memmove(ring_.data(), ring_.data() + rd_, wr_ - rd_);
    wr_ -= rd_;
    rd_ = 0;
  }
  return ring_.data() + wr_;
}

size_t FrameCutter::Write(const uint8_t* p, size_t n) {
  uint8_t* at = WriteSpace(n);
  if (!at) return 0;
  std::memcpy(at, p, n);
  Commit(n);
  return n;
}

FrameCutter::Head FrameCutter::Measure(const uint8_t* p, size_t avail, size_t* len) const {
  // A length over its kind's maximum is kBad, so a garbage length never waits for data that may
  // not come.
  if (avail < 2) return Head::kNeedMore;
  if (p[0] == kFrameMark) {
    if (p[1] == kExMark) {
      if (avail < kFrameHeadExSize) return Head::kNeedMore;
      size_t n = Le16(p + 6);
      if (n > kMaxHeadExData) return Head::kBad;
      *len = n + kFrameHeadExSize;
      return Head::kFrame;
    }
    if (avail < kFrameHeadSize) return Head::kNeedMore;
    size_t n = Le16(p + 2);
    if (n > kMaxHeadData) return Head::kBad;
    *len = n + kFrameHeadSize;
    return Head::kFrame;
  }
  if (p[0] == kLongMark && (p[1] == kLongKindA || p[1] == kLongKindC)) {
    if (avail < 10) return Head::kNeedMore;
    size_t n = Le16(p + 8);
    if (n > kMaxLongData) return Head::kBad;
    *len = n + kLongHeadSize;
    return Head::kFrame;
  }
  return Head::kBad;
}

void FrameCutter::Skip() {
  size_t from = rd_;
  ++rd_;
  while (rd_ < wr_ && ring_[rd_] != kFrameMark && ring_[rd_] != kLongMark) ++rd_;
  skipped_ += rd_ - from;
  if (rd_ == wr_) rd_ = wr_ = 0;
}

void FrameCutter::OpenCarrier(const uint8_t* frame, size_t len) {
  const uint8_t flags = frame[4];
  const uint8_t* data = frame + kFrameHeadExSize;
  size_t dataLen = len - kFrameHeadExSize;
  if (dataLen < 2) { ++droppedCarriers_; return; }
  size_t total = Le16(data);
  // block_ only grows, always keeping 10 bytes beyond total, the room that BlockExpand is given.
  if (block_.size() < total + 10) block_.resize(total + 10);
  if (flags == kCarrierStored) {
    // A stored payload must be exactly the 2-byte total followed by total bytes.
    if (dataLen != total + 2) { ++droppedCarriers_; return; }
    std::memcpy(block_.data(), data + 2, total);
  } else if (flags == kCarrierCompressed) {
    int got = BlockExpand(block_.data(), total + 10, data + 2, dataLen - 2);
    // The block must be exactly as long as the carrier says, or its frames cannot be trusted.
    if (got <= 0 || static_cast<size_t>(got) != total) { ++droppedCarriers_; return; }
  } else {
    ++droppedCarriers_;
    return;
  }
  blockSize_ = total;
  blockRd_ = 0;
}

bool FrameCutter::NextFromCarrier(FrameView* out) {
  const uint8_t* p = block_.data() + blockRd_;
  size_t avail = blockSize_ - blockRd_;
  size_t len = 0;
  if (avail >= kFrameHeadSize && p[0] == kFrameMark) {
    if (p[1] == kExMark) {
      if (avail >= kFrameHeadExSize) len = Le16(p + 6) + kFrameHeadExSize;
    } else {
      len = Le16(p + 2) + kFrameHeadSize;
    }
  }
  // A bad or overrunning inner frame drops the rest of the block, which counts as one dropped
  // carrier.
  if (len == 0 || len > avail) {
    ++droppedCarriers_;
    blockSize_ = blockRd_ = 0;
    return false;
  }
  out->data = p;
  out->size = len;
  blockRd_ += len;
  if (blockRd_ == blockSize_) blockSize_ = blockRd_ = 0;
  return true;
}

bool FrameCutter::Next(FrameView* out) {
  for (;;) {
    if (blockSize_ > 0) {
      if (NextFromCarrier(out)) return true;
      continue;
    }
    size_t len = 0;
    Head h = Measure(ring_.data() + rd_, wr_ - rd_, &len);
    if (h == Head::kNeedMore) return false;
    if (h == Head::kBad) { Skip(); continue; }
    // The header is complete but the body is not yet in: wait for the next read.
    if (len > wr_ - rd_) return false;
    const uint8_t* p = ring_.data() + rd_;
    // rd_ moves past the carrier before OpenCarrier, so even a dropped carrier is consumed.
    rd_ += len;
    if (len >= kFrameHeadExSize && p[0] == kFrameMark && p[1] == kExMark && Le16(p + 2) == kCarrierType) {
      OpenCarrier(p, len);
      continue;
    }
    out->data = p;
    out->size = len;
    return true;
  }
}

}  // namespace kx::channel
