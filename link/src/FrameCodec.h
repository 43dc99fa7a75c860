// Frames of a trade link: the shared codec in the server-link dialect.
//
// Layout: "8=FIX.4.2" SOH "9=" len SOH "35=" type SOH "49=" sender SOH "56=" target SOH
//         "34=" seq SOH body "52=" YYYYMMDD-HH:MM:SS SOH "10=" ccc SOH
// The body length counts from "35=" through the SOH after the sending time. The scrambled
// region runs from the byte after the SOH that ends the fifth field up to, not including, the
// SOH before "10=".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <algorithm>

#include "ByteRing.h"
#include "platform/Clock.h"
#include "protocol/FrameCut.h"

namespace kx::link {

inline constexpr size_t kFrameLimit = kx::fix::kServerLink.carryMax + 1;     // frames are strictly shorter
inline constexpr size_t kOversizeLimit = kx::fix::kServerLink.claimMax + 1;  // longer claims are not even skipped
inline constexpr size_t kMsgTypeMax = kx::fix::kServerLink.typeKept;

using kx::fix::BuiltFrame;
using kx::fix::CutInfo;
using kx::fix::CutResult;

// Builds the plain frame with its checksum into out (capacity cap). Returns false, writing
// nothing past cap, when the frame would be kFrameLimit bytes or longer or does not fit.
// seq is written without leading zeros.
bool BuildFrame(char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const platform::LocalTime& utc,
                BuiltFrame* built);

// Looks for one frame in p[0..n): stray bytes before "8=FIX" are reported in info->skip (and
// are all of it, but for a possible start of "8=FIX", when no frame starts there); a type
// longer than kMsgTypeMax is cut. kError only when the frame boundary is lost: header out of
// order, BodyLength not a number or not landing on SOH "10=" ddd SOH, a claim of
// kOversizeLimit bytes or more. Frames of kFrameLimit bytes or more are reported as kFrame; the
// caller drops them.
inline CutResult CutFrame(const char* p, size_t n, CutInfo* info) {
  return kx::fix::CutFrame(kx::fix::kServerLink, p, n, info);
}

using kx::fix::ChecksumMatches;
using kx::fix::OpenFrame;

enum class RingCut {
  kIdle,     // every whole frame was taken; what is left waits for more bytes
  kStopped,  // onFrame asked to stop; the frames after it stay in the ring
  kLost,     // the frame boundary is lost; *info says why (the ring is left as it is)
};

// Cuts every whole frame from the front of the ring, as the receive thread and the login wait
// do. work must hold kOversizeLimit + 1 bytes. onSkip(n) hears of n stray bytes dropped before a
// frame start; onFrame(frame, info, checksumOk) gets each frame opened in place in work
// (unscrambled when scrambled, NUL-terminated, info.length bytes, any length: dropping long
// ones is the caller's rule) after it left the ring, and returns false to stop cutting.
template <class OnSkip, class OnFrame>
RingCut CutRing(CByteRing& ring, char* work, bool scrambled, CutInfo* info, OnSkip&& onSkip, OnFrame&& onFrame) {
  for (;;) {
    const size_t buffered = ring.Buffered();
    if (buffered == 0) return RingCut::kIdle;
    size_t n = ring.Peek(work, std::min(buffered, kFrameLimit));
    CutResult r = CutFrame(work, n, info);
    // Stray bytes are dropped and the stream goes on; only a lost frame boundary stops it.
    if (info->skip) onSkip(info->skip);
    if (r == CutResult::kNeedMore && info->skip) {
      // Look again from the frame start, so a long frame is copied from there only.
      ring.Consume(info->skip);
      continue;
    }
    if (r == CutResult::kNeedMore && info->length > n && buffered >= info->length) {
      // A frame longer than the first look, all buffered: take all of it (never more than
      // the longest claim, which work holds).
      n = ring.Peek(work, std::min(info->length, kOversizeLimit));
      r = CutFrame(work, n, info);
    }
    if (r == CutResult::kError) return RingCut::kLost;
    if (r == CutResult::kNeedMore) return RingCut::kIdle;
    char* f = work + info->skip;
    ring.Consume(info->skip + info->length);
    const bool sumOk = OpenFrame(f, *info, scrambled);
    f[info->length] = '\0';
    if (!onFrame(f, static_cast<const CutInfo&>(*info), sumOk)) return RingCut::kStopped;
  }
}

}  // namespace kx::link
