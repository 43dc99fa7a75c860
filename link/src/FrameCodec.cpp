#include "FrameCodec.h"

#include <cstdio>
#include <cstring>

#include "protocol/WireConstants.h"

namespace kx::link {
namespace {

using kx::wire::kSoh;

// Appends into a fixed buffer, remembering when it ran out of room.
struct Writer {
  char* p;
  size_t cap;
  size_t n = 0;
  bool ok = true;
  void Put(std::string_view s) {
    if (!ok || s.size() > cap - n) { ok = false; return; }
    std::memcpy(p + n, s.data(), s.size());
    n += s.size();
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
};

size_t FormatUnsigned(char* buf, uint64_t v) {
  char tmp[24];
  size_t k = 0;
  do { tmp[k++] = static_cast<char>('0' + v % 10); v /= 10; } while (v);
  for (size_t i = 0; i < k; ++i) buf[i] = tmp[k - 1 - i];
  return k;
}

const char* FindSoh(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, kSoh, static_cast<size_t>(end - p)));
}

}  // namespace

bool BuildFrame(char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const platform::LocalTime& utc,
                BuiltFrame* built) {
  if (cap > kFrameLimit) cap = kFrameLimit;
  char num[24];
  char stamp[40];
  int sl = std::snprintf(stamp, sizeof stamp, "52=%04d%02d%02d-%02d:%02d:%02d", utc.year, utc.month, utc.day,
                         utc.hour, utc.minute, utc.second);
  size_t bodyLen = 3 + msgType.size() + 1 + 3 + sender.size() + 1 + 3 + target.size() + 1 + 3 +
                   FormatUnsigned(num, seq) + 1 + body.size() + static_cast<size_t>(sl) + 1;
  Writer w{out, cap};
  w.Put("8=FIX.4.2\x01" "9=");
  w.Put(std::string_view(num, FormatUnsigned(num, bodyLen)));
  w.Put(kSoh);
  size_t bodyStart = w.n;
  w.Put("35="); w.Put(msgType); w.Put(kSoh);
  w.Put("49="); w.Put(sender); w.Put(kSoh);
  w.Put("56="); w.Put(target); w.Put(kSoh);
  size_t region = w.n;
  w.Put("34="); w.Put(std::string_view(num, FormatUnsigned(num, seq))); w.Put(kSoh);
  w.Put(body);
  w.Put(std::string_view(stamp, static_cast<size_t>(sl)));
  size_t trailer = w.n;
  w.Put(kSoh);
  if (!w.ok || w.n - bodyStart != bodyLen) return false;
  unsigned sum = kx::wire::Checksum(out, w.n);
  char ck[8] = {'1', '0', '=', static_cast<char>('0' + sum / 100), static_cast<char>('0' + sum / 10 % 10),
                static_cast<char>('0' + sum % 10), kSoh};
  w.Put(std::string_view(ck, 7));
  if (!w.ok || w.n >= kFrameLimit) return false;
  built->length = w.n;
  built->regionBegin = region;
  built->regionEnd = trailer;
  return true;
}

CutResult CutFrame(const char* p, size_t n, CutInfo* info) {
  *info = CutInfo{};
  const char* end = p + n;
  // Frame start; stray bytes before it are skipped.
  const char* start = nullptr;
  for (const char* q = p; q + 5 <= end; ++q) {
    q = static_cast<const char*>(std::memchr(q, '8', static_cast<size_t>(end - q)));
    if (!q || q + 5 > end) break;
    if (std::memcmp(q, "8=FIX", 5) == 0) { start = q; break; }
  }
  if (!start) {
    if (n >= 20) { info->error = "no frame start in the received bytes"; return CutResult::kError; }
    return CutResult::kNeedMore;
  }
  info->skip = static_cast<size_t>(start - p);
  const char* f = start;
  // 8=...: short begin string.
  const char* s1 = FindSoh(f, end);
  if (!s1) return (end - f > 32) ? (info->error = "begin string too long", CutResult::kError) : CutResult::kNeedMore;
  if (s1 - f > 32) { info->error = "begin string too long"; return CutResult::kError; }
  // 9=digits
  const char* q = s1 + 1;
  if (end - q < 3) return CutResult::kNeedMore;
  if (q[0] != '9' || q[1] != '=') { info->error = "field 9 expected second"; return CutResult::kError; }
  size_t len = 0;
  const char* d = q + 2;
  size_t digits = 0;
  for (; d < end && *d >= '0' && *d <= '9'; ++d) {
    if (++digits > 5) { info->error = "body length too long"; return CutResult::kError; }
    len = len * 10 + static_cast<size_t>(*d - '0');
  }
  if (d == end) return CutResult::kNeedMore;
  if (digits == 0 || *d != kSoh) { info->error = "body length not a number"; return CutResult::kError; }
  size_t bodyStart = static_cast<size_t>(d + 1 - f);
  size_t trailerSoh = bodyStart + len - 1;  // the last counted byte is the SOH before "10="
  size_t total = bodyStart + len + 7;
  if (len < 4 || total >= kOversizeLimit) { info->error = "body length out of range"; return CutResult::kError; }
  info->length = total;
  info->trailerSoh = trailerSoh;
  // 35=type, then two plain fields whose ends mark the region start; these all lie before the
  // trailer and can be checked as soon as they arrive.
  const char* b = f + bodyStart;
  const char* limit = f + trailerSoh;  // plain fields must end before the trailer SOH
  const char* avail = end < limit ? end : limit;
  if (avail - b < 3) return (end > limit) ? (info->error = "message type missing", CutResult::kError) : CutResult::kNeedMore;
  if (b[0] != '3' || b[1] != '5' || b[2] != '=') { info->error = "field 35 expected third"; return CutResult::kError; }
  const char* t = b + 3;
  const char* te = FindSoh(t, avail);
  const char* f4 = te ? FindSoh(te + 1, avail) : nullptr;
  const char* f5 = f4 ? FindSoh(f4 + 1, avail) : nullptr;
  if (!f5) {
    if (end > limit) { info->error = "header fields missing"; return CutResult::kError; }
    return CutResult::kNeedMore;
  }
  if (te == t || te - t > static_cast<long>(kMsgTypeMax)) { info->error = "bad message type"; return CutResult::kError; }
  std::memcpy(info->msgType, t, static_cast<size_t>(te - t));
  info->msgType[te - t] = '\0';
  info->regionBegin = static_cast<size_t>(f5 + 1 - f);
  if (static_cast<size_t>(end - f) < total) return CutResult::kNeedMore;
  const char* tr = f + trailerSoh;
  if (tr[0] != kSoh || tr[1] != '1' || tr[2] != '0' || tr[3] != '=' || tr[7] != kSoh) {
    info->error = "trailer not where the body length puts it";
    return CutResult::kError;
  }
  for (int i = 4; i < 7; ++i)
    if (tr[i] < '0' || tr[i] > '9') { info->error = "checksum not three digits"; return CutResult::kError; }
  return CutResult::kFrame;
}

bool ChecksumMatches(const char* frame, const CutInfo& info) {
  const char* tr = frame + info.trailerSoh;
  unsigned want = static_cast<unsigned>((tr[4] - '0') * 100 + (tr[5] - '0') * 10 + (tr[6] - '0'));
  return kx::wire::Checksum(frame, info.trailerSoh + 1) == want;
}

}  // namespace kx::link
