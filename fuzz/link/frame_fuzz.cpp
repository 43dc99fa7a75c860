// Received bytes through the link's own ring cutter (the one its receive thread and login wait
// run), once written whole and once in reads of varying size: both must give the same frames,
// the same stray-byte count and the same verdict. Then the same bytes as a body through the
// frame builder, which must cut back whole with a matching checksum.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ByteRing.h"
#include "FrameCodec.h"
#include "protocol/WireConstants.h"

using namespace kx::link;

namespace {

void Check(bool c) {
  if (!c) std::abort();
}

struct Outcome {
  std::vector<std::string> frames;  // opened bytes, then the checksum verdict
  size_t skipped = 0;
  bool lost = false;
  size_t left = 0;
  bool operator==(const Outcome& o) const {
    return frames == o.frames && skipped == o.skipped && lost == o.lost && left == o.left;
  }
};

Outcome Run(const char* p, size_t n, size_t step, bool scrambled, std::vector<char>& work) {
  Outcome out;
  CByteRing ring;
  for (size_t off = 0; off < n && !out.lost; off += step) {
    const size_t k = n - off < step ? n - off : step;
    Check(ring.Write(p + off, k) == static_cast<long>(k));
    CutInfo info;
    RingCut r = CutRing(
        ring, work.data(), scrambled, &info, [&](size_t s) { out.skipped += s; },
        [&](char* f, const CutInfo& i, bool sumOk) {
          Check(i.length >= 20 && i.length < kOversizeLimit && i.regionBegin <= i.trailerSoh &&
                i.trailerSoh + 8 == i.length && std::memcmp(f, "8=FIX", 5) == 0 && f[i.length] == '\0');
          Check(std::strlen(i.msgType) <= kMsgTypeMax);
          out.frames.emplace_back(f, i.length);
          out.frames.back() += sumOk ? 'y' : 'n';
          return true;
        });
    Check(r != RingCut::kStopped);
    if (r == RingCut::kLost) {
      Check(info.error != nullptr);
      out.lost = true;
    }
  }
  out.left = out.lost ? 0 : ring.Buffered();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const bool scrambled = data[0] & 0x40;
  const char* p = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1 < CByteRing::kSize - 1 ? size - 1 : CByteRing::kSize - 1;
  std::vector<char> work(kOversizeLimit + 1);
  const Outcome whole = Run(p, n, n ? n : 1, scrambled, work);
  const Outcome sliced = Run(p, n, step, scrambled, work);
  Check(whole == sliced);

  // As a body: a built frame must cut back whole, with a matching checksum.
  char out[kFrameLimit];
  BuiltFrame b;
  platform::LocalTime t{2026, 1, 2, 3, 4, 5, 0, 1};
  if (BuildFrame(out, sizeof out, "11200", "acct", "0004", 7, std::string_view(p, n), t, &b)) {
    Check(b.length < kFrameLimit && b.regionBegin < b.regionEnd && b.regionEnd + 8 == b.length);
    kx::wire::Scramble(out + b.regionBegin, b.regionEnd - b.regionBegin);
    CutInfo info;
    Check(CutFrame(out, b.length, &info) == CutResult::kFrame);
    Check(info.skip == 0 && info.length == b.length && info.regionBegin == b.regionBegin);
    Check(OpenFrame(out, info, true));
  }
  return 0;
}
