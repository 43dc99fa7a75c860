// Frames of a trade link: building outgoing frames and cutting incoming ones out of a byte
// stream. Pure functions over caller buffers; no allocation, no I/O, no clock (the sending
// time is passed in).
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

namespace kx::link {

inline constexpr size_t kFrameLimit = 4096;     // frames are strictly shorter than this
inline constexpr size_t kOversizeLimit = 32768;  // longer claims are not even skipped
inline constexpr size_t kMsgTypeMax = 30;

struct BuiltFrame {
  size_t length = 0;
  size_t regionBegin = 0;  // first scrambled byte
  size_t regionEnd = 0;    // the SOH before "10=" (not scrambled)
};

// Builds the plain frame with its checksum into out (capacity cap). Returns false, writing
// nothing past cap, when the frame would be kFrameLimit bytes or longer or does not fit.
// seq is written without leading zeros.
bool BuildFrame(char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const platform::LocalTime& utc,
                BuiltFrame* built);

enum class CutResult {
  kNeedMore,  // no whole frame yet; info->skip bytes before it may already be discarded
  kFrame,     // a whole frame of info->length bytes starts at info->skip
  kError,     // these bytes can never become a valid frame; info->error says why
};

struct CutInfo {
  size_t skip = 0;         // stray bytes before "8=FIX"
  size_t length = 0;       // whole frame length once known (also for kNeedMore), else 0
  size_t regionBegin = 0;  // relative to the frame start
  size_t trailerSoh = 0;   // offset of the SOH before "10=", relative to the frame start
  char msgType[kMsgTypeMax + 1] = {};
  const char* error = nullptr;
};

// Looks for one frame at the start of p[0..n). Header fields must come in the order 8, 9, 35
// and two more (any tags) must follow before the trailer; BodyLength is 1 to 5 digits; the
// trailer is found by position only ("10=", three digits, SOH right after the counted body).
// A frame claiming kOversizeLimit bytes or more is an error. Frames of kFrameLimit bytes or
// more are reported as kFrame; the caller drops them.
CutResult CutFrame(const char* p, size_t n, CutInfo* info);

// Sum of bytes [0, trailerSoh] modulo 256 against the three trailer digits.
bool ChecksumMatches(const char* frame, const CutInfo& info);

}  // namespace kx::link
