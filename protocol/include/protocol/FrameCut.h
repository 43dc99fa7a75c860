// Cutting a byte stream into messages, opening a cut message and building a framed message from
// a ready-made body, for any dialect. Pure functions over caller buffers: no allocation, no I/O,
// no clock (the sending time is passed in).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/Dialect.h"
#include "protocol/FixPacket.h"

namespace kx::fix {

inline constexpr size_t kTypeKeptMax = 30;

enum class CutResult {
  kNeedMore,  // no whole message yet; info->skip stray bytes before it may already be discarded
  kFrame,     // a whole message of info->length bytes starts at info->skip
  kError,     // no message boundary can be found in these bytes; info->code and info->error say why
};

struct CutInfo {
  size_t skip = 0;         // stray bytes before the message start (only where the dialect skips them)
  size_t length = 0;       // whole message length once BodyLength is read (also with kNeedMore)
  size_t regionBegin = 0;  // first scrambled byte, relative to the message start
  size_t trailerSoh = 0;   // the SOH before "10=", relative to the message start
  uint8_t state = kWant8;  // how far the header got: the ParseState of a receive packet
  uint16_t checksum = 0;   // the value of the trailer's three digits (with kFrame)
  FixError code = FixError::None;
  const char* error = nullptr;  // a short English reason for a trace line
  char msgType[kTypeKeptMax + 1] = "";  // value of 35, cut to the dialect's length, NUL-ended
  // "=" and SOH of the first five fields, relative to the message start: set as far as the
  // header was read (all five with kFrame). Left as they are by Reset (a cut runs per message).
  uint16_t eq[5];
  uint16_t soh[5];

  void Reset() {
    skip = length = regionBegin = trailerSoh = 0;
    state = kWant8;
    code = FixError::None;
    error = nullptr;
    msgType[0] = '\0';
  }
};

// Looks for one message at the start of p[0..n). The header must be 8, 9, 35 in this order and two
// more fields (any tags) before the trailer; the trailer is found by position only: SOH "10="
// three digits SOH right where BodyLength puts it. Reads nothing at or past p + n. A kError is
// final: more bytes never turn it into a message.
CutResult CutFrame(const Dialect& d, const char* p, size_t n, CutInfo* info);

// The three checksum digits of a cut message against the plain bytes before "10=". The message
// must already be unscrambled.
bool ChecksumMatches(const char* msg, const CutInfo& info);

// Unscrambles the region of a cut message in place (when scrambled) and checks the checksum in
// the same pass. Returns whether the checksum matches.
bool OpenFrame(char* msg, const CutInfo& info, bool scrambled);

// A message built from a ready-made body (fields each ending with SOH): header, body, trailer,
// checksum, no leading zeros in 9 or 34, region left plain. The region and the trailer SOH are
// reported so the caller may scramble. Fails (false, nothing usable) when the message would be
// longer than d.carryMax or cap.
struct BuiltFrame {
  size_t length = 0;
  size_t regionBegin = 0;  // first byte to scramble
  size_t regionEnd = 0;    // the SOH before "10=" (stays plain)
};
bool BuildFrame(const Dialect& d, char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const SendingTime& t,
                BuiltFrame* built);

}  // namespace kx::fix
