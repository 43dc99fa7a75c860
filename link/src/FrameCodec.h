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

}  // namespace kx::link
