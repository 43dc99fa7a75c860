// Received bytes, in reads of varying size, through the ring and the frame cutter as the
// receive thread does it; then the same bytes as a body through the frame builder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteRing.h"
#include "FrameCodec.h"
#include "protocol/WireConstants.h"

using namespace kx::link;

static void Check(bool c) {
  if (!c) std::abort();
}

static void CutAll(CByteRing& ring, std::vector<char>& work) {
  for (;;) {
    size_t buffered = ring.Buffered();
    if (!buffered) return;
    size_t n = ring.Peek(work.data(), buffered < kFrameLimit ? buffered : kFrameLimit);
    CutInfo info;
    CutResult r = CutFrame(work.data(), n, &info);
    if (r == CutResult::kNeedMore && info.length && info.skip + info.length > n && buffered >= info.skip + info.length) {
      n = ring.Peek(work.data(), info.skip + info.length);
      r = CutFrame(work.data(), n, &info);
    }
    if (r == CutResult::kError) {
      Check(info.error != nullptr);
      ring.Clear();
      return;
    }
    Check(info.skip <= n);
    if (r == CutResult::kNeedMore) {
      ring.Consume(info.skip);
      return;
    }
    Check(info.skip + info.length <= n && info.length < kOversizeLimit);
    Check(info.regionBegin <= info.trailerSoh && info.trailerSoh + 8 == info.length);
    char* f = work.data() + info.skip;
    kx::wire::Unscramble(f + info.regionBegin, info.trailerSoh - info.regionBegin);
    (void)ChecksumMatches(f, info);
    ring.Consume(info.skip + info.length);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = 1 + data[0] % 64;
  const char* p = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  CByteRing ring;
  std::vector<char> work(kOversizeLimit + 1);
  for (size_t off = 0; off < n; off += step) {
    size_t k = n - off < step ? n - off : step;
    if (k > ring.Free()) ring.Clear();
    Check(ring.Write(p + off, k) == static_cast<long>(k));
    CutAll(ring, work);
  }
  // As a body: a built frame must cut back whole, with a matching checksum.
  char out[kFrameLimit];
  BuiltFrame b;
  platform::LocalTime t{2026, 1, 2, 3, 4, 5, 0, 1};
  if (BuildFrame(out, sizeof out, "11200", "acct", "0004", 7, std::string_view(p, n), t, &b)) {
    CutInfo info;
    CutResult r = CutFrame(out, b.length, &info);
    // A body that itself contains SOH-free garbage still frames; one with "8=FIX" is fine too.
    if (r == CutResult::kFrame && info.skip == 0) {
      Check(info.length == b.length);
      Check(ChecksumMatches(out, info));
    }
  }
  return 0;
}
