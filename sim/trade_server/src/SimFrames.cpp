/*
 * Builds and parses the FIX 4.2 style frames this simulated server exchanges. BuildServerFrame
 * lays out fields 8, 9, 35, 49, 56, 34, the body and 52, and takes the checksum over the plain
 * text. It can scramble everything from the 34 field to the last SOH, then appends the 10 trailer.
 * TakeFrame checks the same layout on incoming bytes, unscrambles that region and verifies the
 * checksum before handing out one frame, which SimMessage::Field then reads by tag.
 */
#include "sim/SimFrames.h"

#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "protocol/WireConstants.h"

namespace kx::sim {

std::string Soh(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c == '|') c = kSoh;
  return s;
}

std::string BuildServerFrame(std::string_view type, std::string_view sender, std::string_view target,
                             uint32_t seq, std::string_view body, bool scramble) {
  platform::LocalTime u = platform::UtcNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "52=%04d%02d%02d-%02d:%02d:%02d\x01", u.year, u.month, u.day, u.hour, u.minute,
                u.second);
  std::string head = "35=" + std::string(type) + kSoh + "49=" + std::string(sender) + kSoh + "56=" +
                     std::string(target) + kSoh;
  std::string rest = "34=" + std::to_string(seq) + kSoh + std::string(body) + stamp;
  std::string f = "8=FIX.4.2";
  f += kSoh;
  // BodyLength counts head and rest, which is everything between the SOH ending this field and the
  // 10 trailer.
  f += "9=" + std::to_string(head.size() + rest.size()) + kSoh;
  f += head;
  size_t region = f.size();
  f += rest;
  unsigned sum = kx::wire::Checksum(f.data(), f.size());
  char ck[8];
  std::snprintf(ck, sizeof ck, "10=%03u\x01", sum);
  // The checksum was taken before scrambling, so the receiver must unscramble first. The final SOH
  // stays plain because TakeFrame locates the trailer by it before unscrambling.
  if (scramble) kx::wire::Scramble(&f[region], f.size() - 1 - region);
  f += ck;
  return f;
}

// Returns the value of the first field whose tag matches exactly, or empty when none does, so a
// missing tag and an empty value look the same. A field with no '=' before its SOH is skipped.
std::string SimMessage::Field(std::string_view tag) const {
  size_t pos = 0;
  while (pos < frame.size()) {
    size_t end = frame.find(kSoh, pos);
    if (end == std::string::npos) end = frame.size();
    size_t eq = frame.find('=', pos);
    if (eq < end && std::string_view(frame).substr(pos, eq - pos) == tag) return frame.substr(eq + 1, end - eq - 1);
    pos = end + 1;
  }
  return {};
}

SimCut TakeFrame(std::string* buf, bool scramble, SimMessage* out, std::string* why) {
  if (buf->size() < 5) return SimCut::kNeedMore;
  if (buf->compare(0, 5, "8=FIX") != 0) { *why = "no frame start"; return SimCut::kBad; }
  size_t s1 = buf->find(kSoh);
  // A begin string of more than 32 bytes with no SOH yet is rejected rather than waited on.
  if (s1 == std::string::npos) return buf->size() > 32 ? (*why = "long begin string", SimCut::kBad) : SimCut::kNeedMore;
  if (buf->size() < s1 + 3) return SimCut::kNeedMore;
  if (buf->compare(s1 + 1, 2, "9=") != 0) { *why = "9 not second"; return SimCut::kBad; }
  size_t s2 = buf->find(kSoh, s1 + 3);
  if (s2 == std::string::npos) return buf->size() > s1 + 10 ? (*why = "long body length", SimCut::kBad) : SimCut::kNeedMore;
  std::string digits = buf->substr(s1 + 3, s2 - s1 - 3);
  // At most five digits keeps the length below 100000, so stoul cannot overflow.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    *why = "bad body length";
    return SimCut::kBad;
  }
  size_t len = std::stoul(digits);
  size_t trailer = s2 + len;  // SOH before "10="
  if (len < 4) { *why = "bad body length"; return SimCut::kBad; }
  if (buf->size() >= s2 + 4 && buf->compare(s2 + 1, 3, "35=") != 0) { *why = "35 not third"; return SimCut::kBad; }
  // The six bytes "10=nnn" and an SOH follow the trailer SOH, so a whole frame is trailer + 8
  // bytes. For example, 9=20 with s2 at 12 needs 40 buffered bytes.
  if (buf->size() < trailer + 8) return SimCut::kNeedMore;
  std::string f = buf->substr(0, trailer + 8);
  if (f[trailer] != kSoh || f.compare(trailer + 1, 3, "10=") != 0 || f[trailer + 7] != kSoh) {
    *why = "trailer misplaced";
    return SimCut::kBad;
  }
  // Region begins after the fifth field.
  size_t p = s2;
  for (int k = 0; k < 3 && p != std::string::npos; ++k) p = f.find(kSoh, p + 1);
  if (p == std::string::npos || p >= trailer) { *why = "header short"; return SimCut::kBad; }
  if (scramble) kx::wire::Unscramble(&f[p + 1], trailer - p - 1);
  unsigned want = static_cast<unsigned>(std::atoi(f.substr(trailer + 4, 3).c_str()));
  if (kx::wire::Checksum(f.data(), trailer + 1) != want) { *why = "bad checksum"; return SimCut::kBad; }
  // The buffer is consumed only on success. On kBad or kNeedMore it is left untouched for the
  // caller to clear or extend.
  buf->erase(0, trailer + 8);
  out->frame = f;
  size_t te = f.find(kSoh, s2 + 1);
  out->type = f.substr(s2 + 4, te - s2 - 4);
  return SimCut::kFrame;
}

}  // namespace kx::sim
