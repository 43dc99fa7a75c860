/*
 * Collects an SMTP server's reply in a fixed buffer and decides whether the buffer holds one whole
 * reply. Bytes arrive through Feed, or through a receive into WritePtr followed by Commit. Parse
 * scans from the buffer's front each time, so after a Complete result Consume must drop that reply
 * before the next Parse can see what follows it.
 */
#include "mailer/SmtpReplyReader.h"

#include <cstring>

namespace kx::mailer {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void SmtpReplyReader::Commit(size_t n) {
  // The clamp keeps used_ within the buffer even if a caller reports more bytes than the space it
  // was offered.
  if (n > WriteSpace()) n = WriteSpace();
  used_ += n;
}

size_t SmtpReplyReader::Feed(const char* data, size_t n) {
  if (n > WriteSpace()) n = WriteSpace();
  if (n > 0) std::memcpy(WritePtr(), data, n);
  used_ += n;
  return n;
}

SmtpReplyReader::Status SmtpReplyReader::Parse() {
  size_t pos = 0;
  int first = -1;
  while (pos < used_) {
    const char* line = buf_.data() + pos;
    const void* lf = std::memchr(line, '\n', used_ - pos);
    if (!lf) {
      // An unfinished line can already be judged by its first bytes.
      size_t have = used_ - pos;
      for (size_t i = 0; i < have && i < 3; ++i)
        if (!IsDigit(line[i])) return Status::Invalid;
      if (have > 3 && line[3] != '-' && line[3] != ' ' && line[3] != '\r') return Status::Invalid;
      // A full buffer with no finished line can never become a reply, so it is Invalid rather than
      // Incomplete.
      return WriteSpace() == 0 ? Status::Invalid : Status::Incomplete;
    }
    size_t lineLen = static_cast<size_t>(static_cast<const char*>(lf) - line);  // without LF
    size_t contentLen = (lineLen > 0 && line[lineLen - 1] == '\r') ? lineLen - 1 : lineLen;
    if (contentLen < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return Status::Invalid;
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // Every line of a multiline reply must carry the same code; for example "250-a" followed by
    // "251 b" is Invalid.
    if (first >= 0 && code != first) return Status::Invalid;
    first = code;
    pos += lineLen + 1;
    // Exactly three digits, or a space after them, marks the last line; pos already counts its LF,
    // so replyLen_ covers the whole reply.
    if (contentLen == 3 || line[3] == ' ') {
      code_ = code;
      replyLen_ = pos;
      return Status::Complete;
    }
    if (line[3] != '-') return Status::Invalid;
  }
  return WriteSpace() == 0 ? Status::Invalid : Status::Incomplete;
}

void SmtpReplyReader::Consume() {
  if (replyLen_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + replyLen_, used_ - replyLen_);
  used_ -= replyLen_;
  replyLen_ = 0;
  code_ = 0;
}

}  // namespace kx::mailer
