// Collects one SMTP reply from the bytes a server sends, however they are split across reads:
// lines "ddd-text" continue the reply, the line "ddd text" (or a bare "ddd") ends it. Lines end
// in LF, with or without a CR before it. Every line of a reply must carry the same code.
// The reader owns a fixed buffer of kMaxReply bytes and never allocates; a reply that does not
// fit is invalid, so a server cannot make the client buffer without end.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace kx::mailer {

class SmtpReplyReader {
 public:
  static constexpr size_t kMaxReply = 8192;

  enum class Status { Incomplete, Complete, Invalid };

  // Free space for the next read; WriteSpace() is 0 once the buffer is full.
  char* WritePtr() { return buf_.data() + used_; }
  size_t WriteSpace() const { return buf_.size() - used_; }
  // Marks n bytes written at WritePtr() as received (n <= WriteSpace()).
  void Commit(size_t n);
  // Copies bytes in; returns how many fitted.
  size_t Feed(const char* data, size_t n);

  // Examines the buffered bytes. Complete: code() and text() describe the reply until the next
  // Consume(). Invalid: a line that does not start with three digits and a separator, codes
  // that differ between lines, or a full buffer without a final line.
  Status Parse();
  int code() const { return code_; }
  // The whole reply as received, line ends included.
  std::string_view text() const { return {buf_.data(), replyLen_}; }
  // Drops the completed reply; bytes that came after it stay for the next one.
  void Consume();
  void Reset() { used_ = replyLen_ = 0; code_ = 0; }
  size_t buffered() const { return used_; }

 private:
  std::array<char, kMaxReply> buf_{};
  size_t used_ = 0;
  size_t replyLen_ = 0;
  int code_ = 0;
};

}  // namespace kx::mailer
