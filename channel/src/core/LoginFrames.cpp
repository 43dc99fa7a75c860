/*
 * Builds the two login request frames byte by byte and reads the server's login answer and its
 * server list. Each builder starts from a zero-filled vector of the fixed frame size, writes the
 * frame mark, the type and the little-endian length of everything after the first 4 bytes, then
 * places fields at fixed offsets. Text fields get no terminator of their own; the zero fill
 * supplies it. The parsers return an invalid reply or an empty list when the frame is too short to
 * judge.
 */
#include "channel/LoginFrames.h"

#include <cstdio>
#include <cstring>

#include "channel/FrameFormat.h"

namespace kx::channel {
namespace {

// Copies at most maxChars bytes and stops early at an embedded NUL. No terminator is written; the
// zero-filled frame has one after any text shorter than its field.
void PutText(uint8_t* at, const std::string& s, size_t maxChars) {
  size_t n = s.size() < maxChars ? s.size() : maxChars;
  size_t nul = s.find('\0');
  if (nul != std::string::npos && nul < n) n = nul;
  std::memcpy(at, s.data(), n);
}

}  // namespace

int VersionNumber(const std::string& text) {
  int a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &a, &b, &c) != 3) return -1;
  // Packs major.minor.patch as a single number, so "1.2.3" gives 1*1000000 + 2*10000 + 3 =
  // 1020003. Text that does not start with three dotted integers gives -1, and so does any result
  // outside the int range.
  long long v = static_cast<long long>(a) * 1000000LL + static_cast<long long>(b) * 10000LL + c;
  if (v > 2147483647LL || v < -2147483647LL) return -1;
  return static_cast<int>(v);
}

std::vector<uint8_t> BuildNewLogin(const NewLoginFields& f) {
  std::vector<uint8_t> b(kNewLoginFrameSize, 0);
  b[0] = kFrameMark;
  b[1] = kTypeLoginNew;
  PutLe16(&b[2], static_cast<uint16_t>(kNewLoginFrameSize - 4));
  PutLe16(&b[4], f.ad ? 259 : 257);
  PutLe32(&b[6], 256);
  PutText(&b[10], f.user, 15);
  PutText(&b[42], f.password, 15);
  PutLe32(&b[74], 1000);
  PutLe32(&b[78], static_cast<uint32_t>(f.mark));
  PutLe32(&b[82], static_cast<uint32_t>(f.version));
  if (f.secondNumber > 0) {
    char num[16];
    int n = std::snprintf(num, sizeof num, "%d", f.secondNumber);
    std::memcpy(&b[111], num, static_cast<size_t>(n));
  }
  PutLe32(&b[124], static_cast<uint32_t>(f.firstNumber));
  // Characters 8 to 13 of the MAC text: its last hex digits and the terminating NUL.
  char mac[32] = {};
  std::snprintf(mac, sizeof mac, "%.12s", f.macText.c_str());
  // A MAC text shorter than 8 characters leaves zeros here, because mac is zero-initialised.
  std::memcpy(&b[128], mac + 8, 6);
  PutText(&b[134], f.clientText, 31);
  b[166] = f.flag;
  return b;
}

std::vector<uint8_t> BuildOldLogin(const std::string& user, const std::string& password) {
  std::vector<uint8_t> b(kOldLoginFrameSize, 0);
  b[0] = kFrameMark;
  b[1] = kTypeLoginOld;
  PutLe16(&b[2], static_cast<uint16_t>(kOldLoginFrameSize - 4));
  PutText(&b[8], user, 12);
  PutText(&b[21], password, 12);
  PutLe16(&b[34], 8);
  PutLe32(&b[36], 1);
  return b;
}

LoginReply ParseLoginReply(const uint8_t* frame, size_t length) {
  LoginReply r;
  // The status lies 1,631 bytes into the information: a shorter answer cannot be judged.
  if (length < 6 + kReplyStatusOffset + 4) return r;
  uint16_t kind = Le16(frame + 4);
  if (kind != kReplyKindA && kind != kReplyKindB) return r;
  r.valid = true;
  r.info = frame + 6;
  // Information longer than kReplyInfoSize is cut to that size; a shorter frame gives only what
  // arrived after the 6-byte head.
  r.infoLength = length - 6 < kReplyInfoSize ? length - 6 : kReplyInfoSize;
  r.status = static_cast<int>(Le32(r.info + kReplyStatusOffset));
  return r;
}

std::vector<std::string> ParseServerList(const uint8_t* frame, size_t length) {
  std::vector<std::string> out;
  if (length < kFrameHeadSize) return out;
  // The entry count comes from the frame's length field; the check below stops at entries that lie
  // beyond the bytes actually received.
  size_t count = Le16(frame + 2) / kServerEntrySize;
  for (size_t i = 0; i < count; ++i) {
    size_t at = kFrameHeadSize + i * kServerEntrySize;
    if (at + kServerEntrySize > length) break;
    const char* e = reinterpret_cast<const char*>(frame + at);
    const void* nul = std::memchr(e, 0, kServerEntrySize);
    if (!nul) continue;
    std::string s(e, static_cast<const char*>(nul) - e);
    // Entries with CR, LF, brackets or '=' are skipped, since the list is written as INI values,
    // where these characters would end a line or look like a section or key.
    if (s.empty() || s.find_first_of("\r\n[]=") != std::string::npos) continue;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kx::channel
