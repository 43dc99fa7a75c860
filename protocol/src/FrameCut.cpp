#include "protocol/FrameCut.h"

#include <emmintrin.h>

#include <cstring>

#include "protocol/ScrambleFast.h"
#include "protocol/WireConstants.h"

namespace kx::fix {

using wire::kSoh;

namespace {

constexpr std::string_view kMark = "8=FIX";

CutResult Broken(CutInfo* info, FixError code, const char* why) {
  info->code = code;
  info->error = why;
  return CutResult::kError;
}

// Where a skipping cutter's frame starts: the first "8=FIX", or, when there is none, the longest
// tail that could still grow into one (the bytes before it are stray).
size_t FindMark(const char* p, size_t n, bool* found) {
  for (size_t i = 0; i < n;) {
    const void* q = std::memchr(p + i, '8', n - i);
    if (!q) break;
    i = static_cast<size_t>(static_cast<const char*>(q) - p);
    const size_t have = n - i < kMark.size() ? n - i : kMark.size();
    if (std::memcmp(p + i, kMark.data(), have) == 0) {
      *found = have == kMark.size();
      return i;
    }
    ++i;
  }
  *found = false;
  return n;
}

// The header of a clean message whose first five fields lie in its first 64 bytes, found from
// two bit masks instead of a walk. Anything else (short input, an odd or broken header) is left
// to the walk, which gives the same result for clean headers and the exact error for the rest.
bool QuickHeader(const Dialect& d, const char* p, size_t n, CutInfo* info) {
  if (n < 64) return false;
  uint64_t sohs = 0, eqs = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    sohs |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(kSoh)))))
            << (16 * k);
    eqs |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')))))
           << (16 * k);
  }
  static constexpr std::string_view kTags[3] = {"8", "9", "35"};
  size_t pos = 0;
  for (size_t k = 0; k < 5; ++k) {
    if (sohs == 0) return false;
    const size_t soh = static_cast<size_t>(__builtin_ctzll(sohs));
    sohs &= sohs - 1;
    const uint64_t e = eqs >> pos;  // pos <= soh < 64
    if (e == 0) return false;
    const size_t eq = pos + static_cast<size_t>(__builtin_ctzll(e));
    if (eq >= soh || eq == pos) return false;
    if (k < 3 && (eq - pos != kTags[k].size() || std::memcmp(p + pos, kTags[k].data(), kTags[k].size()) != 0))
      return false;
    info->eq[k] = static_cast<uint16_t>(k < 3 || d.headerTagsChecked ? eq : pos);
    info->soh[k] = static_cast<uint16_t>(soh);
    pos = soh + 1;
  }
  if (info->soh[0] >= d.beginFieldMax) return false;
  const size_t digits = info->soh[1] - info->eq[1] - 1u;
  if (digits == 0 || digits > d.bodyLengthDigits) return false;
  size_t len = 0;
  for (size_t j = info->eq[1] + 1u; j < info->soh[1]; ++j) {
    if (p[j] < '0' || p[j] > '9') return false;
    len = len * 10 + static_cast<size_t>(p[j] - '0');
  }
  const size_t total = info->soh[1] + 1u + len + kTrailerSize;
  if (total > d.claimMax || info->soh[4] >= info->soh[1] + len) return false;
  info->length = total;
  info->trailerSoh = info->soh[1] + len;
  info->state = kWantBody;
  const size_t typeLen = info->soh[2] - info->eq[2] - 1u;
  const size_t kept = typeLen < d.typeKept ? typeLen : d.typeKept;
  std::memcpy(info->msgType, p + info->eq[2] + 1, kept);
  info->msgType[kept] = '\0';
  return true;
}

// The header walk, field by field, for any input: kFrame here means the header is complete.
CutResult WalkHeader(const Dialect& d, const char* p, size_t n, CutInfo* info) {
  static constexpr std::string_view kTags[3] = {"8", "9", "35"};
  size_t pos = 0;             // start of the current field
  size_t trailer = 0;         // the SOH before "10=" once BodyLength is read
  bool haveLength = false;
  size_t limit = n;           // header fields must end before the trailer SOH
  // A field not all there yet: more bytes may complete it, unless the trailer SOH is already
  // passed (then BodyLength ends inside the header) or the longest message is already there.
  auto incomplete = [&]() {
    if (haveLength && n > trailer) return Broken(info, FixError::BadBodyLength, "body length ends inside the header");
    if (n >= d.claimMax) return Broken(info, FixError::TooLong, "no message in the longest claim");
    return CutResult::kNeedMore;
  };
  for (size_t k = 0; k < 5; ++k) {
    // Tag: fixed for the first three fields, any non-empty tag for the next two.
    size_t i = pos;
    if (k < 3) {
      const std::string_view tag = kTags[k];
      for (; i < limit && i - pos < tag.size(); ++i)
        if (p[i] != tag[i - pos]) return Broken(info, FixError::BadTag, "header tags not 8, 9, 35");
      if (i < limit && p[i] != '=') return Broken(info, FixError::BadTag, "header tags not 8, 9, 35");
    } else if (d.headerTagsChecked) {
      while (i < limit && p[i] != '=' && p[i] != kSoh) ++i;
      if (i < limit && (p[i] == kSoh || i == pos)) return Broken(info, FixError::BadField, "header field without tag");
    }
    if (i >= limit) return incomplete();
    // Value: up to the next SOH.
    const char* s = static_cast<const char*>(std::memchr(p + i, kSoh, limit - i));
    const size_t stop = s ? static_cast<size_t>(s - p) : limit;
    if (k == 0 && stop >= d.beginFieldMax) return Broken(info, FixError::TooLong, "begin string too long");
    if (k == 1) {
      // BodyLength: 1 to the dialect's number of digits.
      size_t len = 0;
      for (size_t j = i + 1; j < stop; ++j) {
        if (p[j] < '0' || p[j] > '9' || j - i > d.bodyLengthDigits)
          return Broken(info, FixError::BadBodyLength, "body length not a number");
        len = len * 10 + static_cast<size_t>(p[j] - '0');
      }
      if (!s) return incomplete();
      if (stop == i + 1) return Broken(info, FixError::BadBodyLength, "body length not a number");
      const size_t total = stop + 1 + len + kTrailerSize;
      if (total > d.claimMax) return Broken(info, FixError::BadBodyLength, "body length out of range");
      trailer = stop + len;
      haveLength = true;
      info->length = total;
      info->trailerSoh = trailer;
      limit = trailer < n ? trailer : n;
    }
    if (!s) return incomplete();
    info->eq[k] = static_cast<uint16_t>(i);
    info->soh[k] = static_cast<uint16_t>(stop);
    pos = stop + 1;
    if (k < 3) info->state = static_cast<uint8_t>(k + 1);
    if (k == 2) {
      const size_t typeLen = stop - i - 1;
      const size_t kept = typeLen < d.typeKept ? typeLen : d.typeKept;
      std::memcpy(info->msgType, p + i + 1, kept);
      info->msgType[kept] = '\0';
    }
  }
  return CutResult::kFrame;
}

}  // namespace

CutResult CutFrame(const Dialect& d, const char* p, size_t n, CutInfo* info) {
  info->Reset();
  if (d.skipsStrayBytes) {
    bool found = false;
    info->skip = FindMark(p, n, &found);
    if (!found) return CutResult::kNeedMore;
    p += info->skip;
    n -= info->skip;
  }
  if (!QuickHeader(d, p, n, info)) {
    const size_t skip = info->skip;
    info->Reset();
    info->skip = skip;
    const CutResult r = WalkHeader(d, p, n, info);
    if (r != CutResult::kFrame) return r;
  }
  const size_t trailer = info->trailerSoh;
  info->regionBegin = info->soh[d.regionAfterField - 1] + 1u;
  if (n < info->length) return CutResult::kNeedMore;
  const char* t = p + trailer;
  if (t[0] != kSoh || t[1] != '1' || t[2] != '0' || t[3] != '=' || t[7] != kSoh)
    return Broken(info, FixError::BadTrailer, "trailer not where the body length puts it");
  unsigned given = 0;
  for (int j = 4; j < 7; ++j) {
    if (t[j] < '0' || t[j] > '9') return Broken(info, FixError::BadTrailer, "checksum not three digits");
    given = given * 10 + static_cast<unsigned>(t[j] - '0');
  }
  info->checksum = static_cast<uint16_t>(given);
  return CutResult::kFrame;
}

bool ChecksumMatches(const char* msg, const CutInfo& info) {
  const char* t = msg + info.trailerSoh;
  const unsigned want = static_cast<unsigned>((t[4] - '0') * 100 + (t[5] - '0') * 10 + (t[6] - '0'));
  return wire::Checksum(msg, info.trailerSoh + 1) == want;
}

bool OpenFrame(char* msg, const CutInfo& info, bool scrambled) {
  if (!scrambled) return ChecksumMatches(msg, info);
  uint32_t sum = wire::Checksum(msg, info.regionBegin);
  uint16_t none = 0;
  wire::FieldIndexer ix{&none, &none, &none, 0, 1, 0};
  ix.failed = true;  // nothing to index: the caller hands the frame on as bytes
  wire::OpenAndIndex(wire::BestSimdLevel(), msg, info.regionBegin, info.trailerSoh, info.length, true, &sum, ix);
  sum += static_cast<uint8_t>(msg[info.trailerSoh]);
  return static_cast<uint8_t>(sum) == info.checksum;
}

}  // namespace kx::fix

namespace kx::fix {

bool BuildFrame(const Dialect& d, char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const SendingTime& t,
                BuiltFrame* built) {
  FixPacket p;
  BeginMessage(p, d, msgType, sender, target, t, seq);
  AddFields(p, body);
  if (!FinishMessage(p)) return false;
  const int n = CompleteMessage(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, seq, false);
  if (n < 0 || static_cast<size_t>(n) > d.carryMax || static_cast<size_t>(n) > cap) return false;
  std::memcpy(out, p.data, static_cast<size_t>(n));
  // With 34 written whole, only the zeros of 9 moved the region left.
  const size_t shift = p.used() - static_cast<size_t>(n);
  built->length = static_cast<size_t>(n);
  built->regionBegin = p.regionStart - shift;
  built->regionEnd = static_cast<size_t>(n) - kTrailerSize - 1;
  return true;
}

}  // namespace kx::fix
