// The tag-value message record and its codec: parse in place, build in place, no allocation,
// no I/O. Field i (1-based) has its "=" at eq[i] and the last byte of its value at end[i]
// (end < eq + 1 for an empty value).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/Dialect.h"
#include "protocol/ScrambleFast.h"

namespace kx::fix {

inline constexpr size_t kDataSize = 4096;
inline constexpr size_t kMaxFields = 100;
inline constexpr size_t kTrailerSize = 7;  // "10=000" SOH

// Parse states of a receive packet.
enum ParseState : uint8_t { kWant8 = 0, kWant9 = 1, kWant35 = 2, kWantBody = 3, kComplete = 4 };

// Why FeedAndParse or a build failed (kept in the packet for the caller's log line).
enum class FixError : uint8_t {
  None,
  BadTag,          // a header field other than 8, 9, 35 in the first three places
  BadBodyLength,   // not 1-4 digits, or pointing before the header end or past the data area
  BadTrailer,      // no SOH "10=" ddd SOH where BodyLength puts it
  BadChecksum,     // sum differs from the digits
  TooLong,         // 4,096 bytes without a complete message
  TooManyFields,   // more than 100 fields
  BadField,        // a field without "=", or fields not ending at the message end
  NoRoom,          // a build ran out of space; the message is abandoned whole
};

struct SendingTime { int year, month, day, hour, minute, second; };

struct FixPacket {
  // Placeholder offsets of a built message: "=" of 9, last digit of 9, "=" of 34, last of 34.
  uint16_t pos9Eq = 0, pos9End = 0, pos34Eq = 0, pos34End = 0;
  // [0] number of fields; [1..100] "=" offsets; [101..200] last value byte; [201] bytes in use.
  uint16_t index[202] = {};
  uint8_t parseState = kWant8;
  FixError error = FixError::None;
  uint16_t regionStart = 0;  // first byte of field 6 once known
  uint16_t expected = 0;     // whole length of the message being received, once known
  // A build's dialect (null: the client link's) and its sending time, written where the
  // dialect puts field 52.
  const Dialect* dialect = nullptr;
  SendingTime sendingTime{};
  char data[kDataSize];

  uint16_t& used() { return index[201]; }
  uint16_t used() const { return index[201]; }
  uint16_t fieldCount() const { return index[0]; }
  size_t room() const { return kDataSize - used(); }
  void Clear() {
    index[0] = 0;
    index[201] = 0;
    parseState = kWant8;
    error = FixError::None;
    regionStart = 0;
    expected = 0;
    pos9Eq = pos9End = pos34Eq = pos34End = 0;
    dialect = nullptr;
  }
};

// A read-only view of an indexed message (a FixPacket or a queued FixMessage).
struct MsgView {
  const char* data = nullptr;
  uint16_t length = 0;
  uint16_t count = 0;
  const uint16_t* eq = nullptr;   // 1-based, as in FixPacket::index
  const uint16_t* end = nullptr;  // 1-based

  std::string_view Tag(size_t i) const;    // field i, 1-based
  std::string_view Value(size_t i) const;  // field i, 1-based
};
MsgView View(const FixPacket& p);

// Appends `n` bytes (already copied to the end of p.data by the caller, p.used() included)
// and advances the parse. Returns -1 on a protocol error (p.error says why), otherwise the
// number of surplus bytes past a complete message (p.parseState == kComplete) or 0 when more
// bytes are needed. A complete message is verified (BodyLength, trailer, checksum),
// unscrambled and indexed, all in one pass over its body. The client-link dialect.
int FeedAndParse(FixPacket& p);
// The same with a chosen instruction set (every level gives the same result; tests and
// benchmarks compare them). A level the processor lacks runs the best one it has below it.
int FeedAndParse(FixPacket& p, wire::SimdLevel level);

// Takes bytes of one receive into p (which may hold the start of a message from earlier
// receives): *taken is how many. 1 when a message is complete in p (the bytes after it were not
// taken), 0 when the message needs more bytes (feed the ones not taken next), -1 on a protocol
// error (as FeedAndParse). A message that lies whole in the bytes is copied once, exactly.
inline constexpr size_t kFeedStep = 512;  // bytes taken per step while a message's length is unknown
int FeedSome(FixPacket& p, const char* bytes, size_t n, size_t* taken, wire::SimdLevel level);

// Indexes every field of a complete, plain message from offset 0 (messages from trade
// servers). 0 when the last field ends exactly at the end of the data, -1 otherwise.
int IndexFields(FixPacket& p);

// Value of the first field with exactly this tag; empty when absent.
std::string_view GetField(const MsgView& m, std::string_view tag);
inline std::string_view GetField(const FixPacket& p, std::string_view tag) { return GetField(View(p), tag); }
// Number formed by the leading decimal digits; -1 when empty, not starting with a digit, or
// too large for an int (a value that overflows is treated as invalid, never wrapped).
int GetFieldInt(std::string_view value);

// Building. Every call returns false once the packet is out of room or the message would have
// more fields than the dialect allows (the trailer counts: a message the builder finishes is
// one its parser accepts); the message is then abandoned (FinishMessage fails) and never sent
// cut. SendingTime is passed in.
//
// BeginMessage writes the header of the dialect: 8, 9 = "0000", 35, 49, 56, 34 and, where the
// dialect wants it there, 52. Field 34 is "0000000000", filled in at send time, or the digits
// of seq when seq is 0 or more. FinishMessage appends 52 where the dialect wants it after the
// body, patches BodyLength and appends "10=000". The packet refers to d until the next
// BeginMessage or Clear, so d must live that long (the dialects here are constants).
bool BeginMessage(FixPacket& p, std::string_view msgType, std::string_view sender, std::string_view target,
                  const SendingTime& t);  // the client link's dialect
bool BeginMessage(FixPacket& p, const Dialect& d, std::string_view msgType, std::string_view sender,
                  std::string_view target, const SendingTime& t, int64_t seq = -1);
bool AddField(FixPacket& p, std::string_view tagEqValue);
bool AddField(FixPacket& p, std::string_view tag, std::string_view value);
// Appends ready-made fields (each ending with SOH) as they are, without indexing them.
bool AddFields(FixPacket& p, std::string_view fields);
bool FinishMessage(FixPacket& p);
bool BeginReply(FixPacket& p, std::string_view msgType, bool ok, std::string_view target, std::string_view text,
                std::string_view code, const SendingTime& t);

// Client-send completion of a built message in `buf` of `len` bytes with the given placeholder
// offsets: writes seq into the 34 placeholder, drops the leading zeros of 9 and 34, fixes
// BodyLength, writes the checksum and scrambles from field 6 to the SOH before "10=".
// Returns the new length, or -1 when the message is not a well-formed built message.
int CompleteForSend(char* buf, uint16_t len, uint16_t pos9End, uint16_t pos34Eq, uint16_t pos34End, uint32_t seq);
// The same for any 34 value width (1 to 10 digits, which must hold seq), scrambling only when
// asked. Returns the new length, or -1.
int CompleteMessage(char* buf, uint16_t len, uint16_t pos9End, uint16_t pos34Eq, uint16_t pos34End, uint32_t seq,
                    bool scramble);

// A printable copy of a packet for a log line, into out (capacity cap); never includes the value
// of the password field 10002 nor bytes that are still scrambled. Returns bytes written.
size_t DumpForLog(const FixPacket& p, char* out, size_t cap);

}  // namespace kx::fix
