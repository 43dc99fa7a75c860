#include <algorithm>
#include <cstdio>
#include <cstring>

#include <emmintrin.h>

#include "protocol/FixPacket.h"
#include "protocol/FrameCut.h"
#include "protocol/ScrambleFast.h"
#include "protocol/WireConstants.h"

namespace kx::fix {

using wire::kSoh;

std::string_view MsgView::Tag(size_t i) const {
  if (i == 0 || i > count) return {};
  size_t start = (i == 1) ? 0 : end[i - 1] + 2u;
  // end[i-1] + 1 is the SOH of the previous field; an empty previous value still ends there.
  return std::string_view(data + start, eq[i] - start);
}

std::string_view MsgView::Value(size_t i) const {
  if (i == 0 || i > count) return {};
  return std::string_view(data + eq[i] + 1, static_cast<size_t>(end[i] + 1 - (eq[i] + 1)));
}

MsgView View(const FixPacket& p) {
  return MsgView{p.data, p.used(), p.index[0], p.index, p.index + kMaxFields};
}

namespace {

// Records field k (1-based) with its "=" at eq and its SOH at soh.
inline bool PutIndex(FixPacket& p, size_t k, size_t eq, size_t soh) {
  if (k > kMaxFields) return false;
  p.index[k] = static_cast<uint16_t>(eq);
  p.index[kMaxFields + k] = static_cast<uint16_t>(soh - 1);
  p.index[0] = static_cast<uint16_t>(k);
  return true;
}

int Fail(FixPacket& p, FixError e) {
  p.error = e;
  return -1;
}

// Indexes fields from `from` up to `stop` (exclusive, which must be just past an SOH),
// numbering them from first. Returns false when a field has no "=" or there are too many.
bool IndexRange(FixPacket& p, size_t from, size_t stop, size_t first, FixError* why) {
  // One pass over the bytes: each 16-byte block yields a mask of "=" and SOH positions, walked in
  // order. A field is its first "=" (not at the field start) and the SOH after it.
  size_t k = first;
  size_t fieldStart = from;
  size_t eq = 0;
  bool haveEq = false;
  auto event = [&](size_t i, bool isSoh) -> bool {
    if (!haveEq) {
      if (isSoh || i == fieldStart) {
        *why = FixError::BadField;
        return false;
      }
      eq = i;
      haveEq = true;
      return true;
    }
    if (!isSoh) return true;  // "=" inside a value
    if (!PutIndex(p, k, eq, i)) {
      *why = FixError::TooManyFields;
      return false;
    }
    ++k;
    fieldStart = i + 1;
    haveEq = false;
    return true;
  };
  const __m128i soh = _mm_set1_epi8(kSoh);
  const __m128i equals = _mm_set1_epi8('=');
  size_t i = from;
  for (; i + 16 <= stop; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data + i));
    uint32_t ms = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, soh)));
    uint32_t me = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, equals)));
    uint32_t all = ms | me;
    while (all) {
      unsigned b = static_cast<unsigned>(__builtin_ctz(all));
      all &= all - 1;
      if (!event(i + b, (ms >> b) & 1u)) return false;
    }
  }
  for (; i < stop; ++i) {
    char c = p.data[i];
    if ((c == kSoh || c == '=') && !event(i, c == kSoh)) return false;
  }
  if (haveEq || fieldStart != stop) {
    *why = FixError::BadField;
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Sum of the first n bytes of a packet's data area (whose 4,096 bytes are all readable): one
// masked vector sum for a header of up to 64 bytes.
uint32_t HeaderSum(const char* data, size_t n) {
  if (n > 64) return wire::Checksum(data, n);
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i acc = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const int left = static_cast<int>(n) - 16 * k;
    if (left <= 0) break;
    const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left > 16 ? 16 : left)), lane);
    const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), keep);
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, _mm_setzero_si128()));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}

// The second half of a parse, once the cutter found a whole message at the start of p: verify,
// unscramble and index in one pass. Returns -1 or 0.
int OpenCut(FixPacket& p, const CutInfo& info, wire::SimdLevel level) {
  const size_t trailer = info.trailerSoh;
  const size_t msgEnd = info.length;
  p.regionStart = static_cast<uint16_t>(info.regionBegin);
  for (size_t k = 0; k < 5; ++k) PutIndex(p, k + 1, info.eq[k], info.soh[k]);
  // One pass over the region: unscramble, sum and index; then the plain trailer the same way.
  wire::FieldIndexer ix{p.index, p.index + kMaxFields, p.index, kMaxFields, 6, p.regionStart};
  uint32_t sum = HeaderSum(p.data, p.regionStart);
  wire::OpenAndIndex(level, p.data, p.regionStart, trailer, kDataSize, true, &sum, ix);
  sum += static_cast<uint8_t>(p.data[trailer]);
  p.parseState = kWantBody;
  if (static_cast<uint8_t>(sum) != info.checksum) return Fail(p, FixError::BadChecksum);
  p.used() = static_cast<uint16_t>(msgEnd);
  p.parseState = kComplete;
  // The SOH before "10=" ends the last body field; the trailer's shape is already checked.
  if (ix.failed) return Fail(p, ix.tooMany ? FixError::TooManyFields : FixError::BadField);
  if (!ix.haveEq) return Fail(p, FixError::BadField);
  if (!PutIndex(p, ix.next, ix.eq, trailer) || !PutIndex(p, ix.next + 1, trailer + 3, msgEnd - 1))
    return Fail(p, FixError::TooManyFields);
  return 0;
}

}  // namespace

int FeedAndParse(FixPacket& p) { return FeedAndParse(p, wire::BestSimdLevel()); }

int FeedAndParse(FixPacket& p, wire::SimdLevel level) {
  if (p.parseState == kComplete) return 0;
  const size_t n = p.used();
  CutInfo info;
  const CutResult r = CutFrame(kClientLink, p.data, n, &info);
  p.parseState = info.state;
  p.expected = static_cast<uint16_t>(info.length);
  if (r == CutResult::kError) return Fail(p, info.code);
  if (r == CutResult::kNeedMore) return 0;
  if (OpenCut(p, info, level) < 0) return -1;
  return static_cast<int>(n - info.length);
}

int FeedSome(FixPacket& p, const char* bytes, size_t n, size_t* taken, wire::SimdLevel level) {
  *taken = 0;
  if (n == 0) return 0;
  if (p.used() == 0) {
    // A message whole in the receive is cut where it lies and copied once, exactly.
    CutInfo info;
    const CutResult r = CutFrame(kClientLink, bytes, n, &info);
    if (r == CutResult::kFrame) {
      std::memcpy(p.data, bytes, info.length);
      p.used() = static_cast<uint16_t>(info.length);
      p.parseState = info.state;
      *taken = info.length;
      return OpenCut(p, info, level) < 0 ? -1 : 1;
    }
    if (r == CutResult::kNeedMore) {
      // Every byte belongs to the message begun here (and fits: it needs more than these).
      std::memcpy(p.data, bytes, n);
      p.used() = static_cast<uint16_t>(n);
      p.parseState = info.state;
      p.expected = static_cast<uint16_t>(info.length);
      *taken = n;
      return 0;
    }
  }
  // The start of a message (or bytes that are not one): into the packet, never past the
  // message's own end once its length is known.
  size_t take = std::min({n, p.room(), kFeedStep});
  if (p.expected > p.used()) take = std::min(n, static_cast<size_t>(p.expected - p.used()));
  std::memcpy(p.data + p.used(), bytes, take);
  p.used() = static_cast<uint16_t>(p.used() + take);
  const int r = FeedAndParse(p, level);
  if (r < 0) {
    *taken = take;
    return -1;
  }
  *taken = take - static_cast<size_t>(r);
  return p.parseState == kComplete ? 1 : 0;
}

int IndexFields(FixPacket& p) {
  p.index[0] = 0;
  FixError why = FixError::None;
  const size_t n = p.used();
  if (n == 0 || p.data[n - 1] != kSoh || !IndexRange(p, 0, n, 1, &why)) {
    p.error = why == FixError::None ? FixError::BadField : why;
    return -1;
  }
  return 0;
}

std::string_view GetField(const MsgView& m, std::string_view tag) {
  for (size_t i = 1; i <= m.count; ++i)
    if (m.Tag(i) == tag) return m.Value(i);
  return {};
}

int GetFieldInt(std::string_view v) {
  if (v.empty() || v[0] < '0' || v[0] > '9') return -1;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 2147483647LL) return -1;
  }
  return static_cast<int>(n);
}

namespace {

bool Append(FixPacket& p, std::string_view s) {
  if (p.error != FixError::None) return false;
  if (p.used() + s.size() + kTrailerSize > kDataSize) {
    p.error = FixError::NoRoom;
    return false;
  }
  // An empty view may carry a null pointer, which memcpy must not be given even for 0 bytes.
  if (!s.empty()) std::memcpy(p.data + p.used(), s.data(), s.size());
  p.used() = static_cast<uint16_t>(p.used() + s.size());
  return true;
}

const Dialect& DialectOf(const FixPacket& p) { return p.dialect ? *p.dialect : kClientLink; }

// Fields a body may still take: the trailer and, where the dialect puts it there, 52 follow.
bool FieldFits(const FixPacket& p) {
  const Dialect& d = DialectOf(p);
  if (d.fieldsMax == 0) return true;
  const size_t after = 1 + (d.timeAfterBody ? 1 : 0);
  return p.index[0] + 1u + after <= d.fieldsMax;
}

// Appends tag "=" value SOH and indexes it.
bool AppendField(FixPacket& p, std::string_view tag, std::string_view value) {
  if (p.error != FixError::None) return false;
  if (tag.empty() || value.find(kSoh) != std::string_view::npos || tag.find(kSoh) != std::string_view::npos) {
    p.error = FixError::BadField;
    return false;
  }
  if (!FieldFits(p)) {
    p.error = FixError::TooManyFields;
    return false;
  }
  size_t start = p.used();
  if (p.used() + tag.size() + value.size() + 2 + kTrailerSize > kDataSize) {
    p.error = FixError::NoRoom;
    return false;
  }
  Append(p, tag);
  Append(p, "=");
  Append(p, value);
  Append(p, std::string_view(&kSoh, 1));
  PutIndex(p, p.index[0] + 1u, start + tag.size(), p.used() - 1u);
  return true;
}

void PutDigits(char* at, size_t width, uint32_t v) {
  for (size_t i = width; i-- > 0;) {
    at[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// "YYYYMMDD-HH:mm:ss"
void FormatTime(const SendingTime& t, char* when) {
  PutDigits(when, 8, static_cast<uint32_t>(t.year * 10000 + t.month * 100 + t.day));
  when[8] = '-';
  PutDigits(when + 9, 2, static_cast<uint32_t>(t.hour));
  when[11] = ':';
  PutDigits(when + 12, 2, static_cast<uint32_t>(t.minute));
  when[14] = ':';
  PutDigits(when + 15, 2, static_cast<uint32_t>(t.second));
}

bool AppendTime(FixPacket& p) {
  char when[17];
  FormatTime(p.sendingTime, when);
  return AppendField(p, "52", std::string_view(when, sizeof when));
}

}  // namespace

bool BeginMessage(FixPacket& p, std::string_view msgType, std::string_view sender, std::string_view target,
                  const SendingTime& t) {
  return BeginMessage(p, kClientLink, msgType, sender, target, t);
}

bool BeginMessage(FixPacket& p, const Dialect& d, std::string_view msgType, std::string_view sender,
                  std::string_view target, const SendingTime& t, int64_t seq) {
  p.Clear();
  p.dialect = &d;
  p.sendingTime = t;
  AppendField(p, "8", d.beginString);
  AppendField(p, "9", "0000");
  p.pos9Eq = p.index[2];
  p.pos9End = p.index[kMaxFields + 2];
  AppendField(p, "35", msgType);
  AppendField(p, "49", sender);
  AppendField(p, "56", target);
  if (seq < 0 || seq > 0xFFFFFFFFLL) {
    AppendField(p, "34", "0000000000");
  } else {
    char digits[16];
    int k = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(seq));
    AppendField(p, "34", std::string_view(digits, static_cast<size_t>(k)));
  }
  p.pos34Eq = p.index[6];
  p.pos34End = p.index[kMaxFields + 6];
  p.regionStart = static_cast<uint16_t>(p.pos34Eq - 2);
  if (d.timeAfterBody) return p.error == FixError::None;
  return AppendTime(p);
}

bool AddField(FixPacket& p, std::string_view tagEqValue) {
  size_t eq = tagEqValue.find('=');
  if (eq == std::string_view::npos) {
    if (p.error == FixError::None) p.error = FixError::BadField;
    return false;
  }
  return AppendField(p, tagEqValue.substr(0, eq), tagEqValue.substr(eq + 1));
}

bool AddField(FixPacket& p, std::string_view tag, std::string_view value) { return AppendField(p, tag, value); }

bool AddFields(FixPacket& p, std::string_view fields) { return Append(p, fields); }

bool FinishMessage(FixPacket& p) {
  if (p.error != FixError::None || p.index[0] < 6) return false;
  if (DialectOf(p).timeAfterBody && !AppendTime(p)) return false;
  const uint32_t bodyLen = static_cast<uint32_t>(p.used() - p.pos9End - 2);
  if (bodyLen > 9999) {
    p.error = FixError::NoRoom;
    return false;
  }
  PutDigits(p.data + p.pos9End - 3, 4, bodyLen);
  // The trailer's room was reserved by every append, and its field slot by every field.
  size_t start = p.used();
  std::memcpy(p.data + start, "10=000\x01", kTrailerSize);
  p.used() = static_cast<uint16_t>(start + kTrailerSize);
  if (p.index[0] < kMaxFields) PutIndex(p, p.index[0] + 1u, start + 2, start + 6);
  return true;
}

bool BeginReply(FixPacket& p, std::string_view msgType, bool ok, std::string_view target, std::string_view text,
                std::string_view code, const SendingTime& t) {
  BeginMessage(p, msgType, "0003", target, t);
  AddField(p, "10901", ok ? "Y" : "N");
  AddField(p, "10902", code);
  return AddField(p, "10903", text);
}

int CompleteForSend(char* buf, uint16_t len, uint16_t pos9End, uint16_t pos34Eq, uint16_t pos34End, uint32_t seq) {
  if (pos34End != pos34Eq + 10) return -1;
  return CompleteMessage(buf, len, pos9End, pos34Eq, pos34End, seq, true);
}

int CompleteMessage(char* buf, uint16_t len, uint16_t pos9End, uint16_t pos34Eq, uint16_t pos34End, uint32_t seq,
                    bool scramble) {
  const size_t width34 = static_cast<size_t>(pos34End - pos34Eq);
  if (pos9End < 5 || pos34End <= pos34Eq || width34 > 10 || pos34Eq <= pos9End + 4 ||
      len < pos34End + 1 + kTrailerSize || std::memcmp(buf + len - kTrailerSize, "10=", 3) != 0 ||
      buf[len - 1] != kSoh) {
    return -1;
  }
  const size_t pos9Eq = pos9End - 4u;
  if (buf[pos9Eq] != '=' || buf[pos34Eq] != '=') return -1;
  uint32_t bodyLen = 0;
  for (size_t i = pos9Eq + 1; i <= pos9End; ++i) {
    if (buf[i] < '0' || buf[i] > '9') return -1;
    bodyLen = bodyLen * 10 + static_cast<uint32_t>(buf[i] - '0');
  }
  char seqDigits[10], lenDigits[4];
  size_t seqN = 0, lenN = 0;
  {
    char tmp[10];
    PutDigits(tmp, 10, seq);  // ten places hold any 32-bit value
    size_t z = 0;
    while (z < 9 && tmp[z] == '0') ++z;
    seqN = 10 - z;
    if (seqN > width34) return -1;
    std::memcpy(seqDigits, tmp + z, seqN);
    bodyLen -= static_cast<uint32_t>(width34 - seqN);
    PutDigits(tmp, 4, bodyLen);
    z = 0;
    while (z < 3 && tmp[z] == '0') ++z;
    lenN = 4 - z;
    std::memcpy(lenDigits, tmp + z, lenN);
  }
  // Everything moves left, so copying front to back is safe.
  size_t w = pos9Eq + 1;
  std::memcpy(buf + w, lenDigits, lenN);
  w += lenN;
  size_t midLen = pos34Eq + 1u - (pos9End + 1u);
  std::memmove(buf + w, buf + pos9End + 1, midLen);
  w += midLen;
  const size_t field6 = w - 3;  // "34="
  std::memcpy(buf + w, seqDigits, seqN);
  w += seqN;
  size_t tailLen = len - (pos34End + 1u);
  std::memmove(buf + w, buf + pos34End + 1, tailLen);
  w += tailLen;
  const size_t t = w - kTrailerSize;
  const uint8_t sum = wire::Checksum(buf, t);
  buf[t + 3] = static_cast<char>('0' + sum / 100);
  buf[t + 4] = static_cast<char>('0' + sum / 10 % 10);
  buf[t + 5] = static_cast<char>('0' + sum % 10);
  if (scramble) wire::Scramble(buf + field6, t - 1 - field6);
  return static_cast<int>(w);
}

size_t DumpForLog(const FixPacket& p, char* out, size_t cap) {
  if (cap == 0) return 0;
  const bool plain = p.parseState == kComplete || p.error == FixError::BadChecksum ||
                     p.error == FixError::BadField || p.error == FixError::TooManyFields;
  size_t stop = p.used();
  if (!plain && p.regionStart == 0) {
    // Region start unknown: show only what is certainly plain (up to the fifth SOH).
    size_t sohs = 0;
    for (size_t i = 0; i < stop; ++i)
      if (p.data[i] == kSoh && ++sohs == 5) { stop = i + 1; break; }
  } else if (!plain) {
    stop = p.regionStart;
  }
  size_t w = 0;
  static constexpr std::string_view kPw = "10002=";
  for (size_t i = 0; i < stop && w + 1 < cap;) {
    bool fieldStart = (i == 0 || p.data[i - 1] == kSoh);
    if (fieldStart && stop - i >= kPw.size() && std::memcmp(p.data + i, kPw.data(), kPw.size()) == 0) {
      for (char c : std::string_view("10002=***")) if (w + 1 < cap) out[w++] = c;
      while (i < stop && p.data[i] != kSoh) ++i;
      continue;
    }
    out[w++] = p.data[i++];
  }
  if (stop < p.used()) {
    char tail[48];
    int k = std::snprintf(tail, sizeof tail, "...(%u more bytes)", static_cast<unsigned>(p.used() - stop));
    for (int j = 0; j < k && w + 1 < cap; ++j) out[w++] = tail[j];
  }
  out[w] = '\0';
  return w;
}

}  // namespace kx::fix
