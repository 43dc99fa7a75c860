// SMTP replies as a hostile server may send them, split across reads at places the input picks,
// through the reply reader and through a whole conversation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/SmtpReplyReader.h"
#include "mailer/SmtpSession.h"

namespace {

using kx::mailer::SmtpReplyReader;

// Hands out the input as the server's bytes, in reads of sizes taken from the input itself.
class FuzzTransport final : public kx::mailer::SmtpTransport {
 public:
  FuzzTransport(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool Connect(const std::string&, uint16_t, uint32_t) override { return true; }
  bool Send(const char*, size_t, uint32_t) override { return true; }
  long Recv(char* buf, size_t cap, uint32_t) override {
    if (pos_ >= n_) return kClosed;
    size_t want = 1 + d_[pos_] % 64;
    ++pos_;
    size_t take = want < cap ? want : cap;
    if (take > n_ - pos_) take = n_ - pos_;
    if (take == 0) return kClosed;
    std::memcpy(buf, d_ + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  void Close() override {}

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

class EmptySource final : public kx::mailer::AttachmentSource {
 public:
  long Read(uint8_t*, size_t) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Reader alone: replies one after another until the bytes run out or one is invalid.
  SmtpReplyReader r;
  size_t pos = 0;
  while (pos < size) {
    size_t chunk = 1 + data[pos] % 97;
    ++pos;
    if (chunk > size - pos) chunk = size - pos;
    size_t fed = r.Feed(reinterpret_cast<const char*>(data + pos), chunk);
    pos += fed;
    SmtpReplyReader::Status s;
    while ((s = r.Parse()) == SmtpReplyReader::Status::Complete) {
      if (r.code() < 0 || r.code() > 999 || r.text().size() > SmtpReplyReader::kMaxReply) std::abort();
      r.Consume();
    }
    if (s == SmtpReplyReader::Status::Invalid || fed < chunk) break;
  }

  // A whole conversation with the bytes as every reply.
  FuzzTransport t(data, size);
  kx::mailer::MailServer server;
  server.host = "fuzz.invalid";
  server.replyTimeoutMs = 1;
  EmptySource src;
  kx::mailer::MailJob job;
  job.account = {"u", "p", "a@b"};
  job.recipients = "a@b,c@d";
  kx::mailer::SmtpSession session(t, server);
  session.Send(job, {kx::mailer::Attachment{"f.zip", &src}});
  return 0;
}
