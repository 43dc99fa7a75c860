// One SMTP conversation that mails a job with its attachments:
//   connect 220, EHLO 250 (HELO 250 when EHLO gets a 5xx), AUTH LOGIN 334, user 334,
//   password 235, MAIL FROM 250, RCPT TO 250 for each recipient, DATA 354, message 250, QUIT.
// Each reply is read whole (multi-line replies, replies split across reads) within the reply
// time-out. A wrong code ends the conversation without a further command. The mail counts as
// sent once the server has accepted the message; the answer to QUIT does not change that.
// An attachment that fails to read abandons the message: the end-of-data line is never sent,
// so the server drops the half-sent mail.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/MailJob.h"
#include "mailer/SmtpReplyReader.h"
#include "mailer/SmtpTransport.h"

namespace kx::mailer {

enum class MailResult {
  Sent,           // the server accepted the message
  ConnectFailed,  // name, socket, connect, greeting or EHLO/HELO
  LoginFailed,    // AUTH LOGIN, user name or password
  SendFailed,     // any later step, or an attachment that could not be read
};

// Bytes of an attachment, read in order.
class AttachmentSource {
 public:
  virtual ~AttachmentSource() = default;
  // Reads up to n bytes into buf: the count (0 at the end) or a negative value on a read error.
  virtual long Read(uint8_t* buf, size_t n) = 0;
};

struct Attachment {
  std::string name;  // GBK file name shown in the mail
  AttachmentSource* source = nullptr;
};

class SmtpSession {
 public:
  // Input bytes per Base64 piece: 1,000 full lines.
  static constexpr size_t kPieceBytes = 57000;

  SmtpSession(SmtpTransport& transport, const MailServer& server) : t_(transport), server_(server) {}

  MailResult Send(const MailJob& job, const std::vector<Attachment>& attachments);

  // The last reply read (for diagnostics), or empty.
  const std::string& lastReply() const { return lastReply_; }
  // Whether the server answered QUIT with 221 (only meaningful after Sent).
  bool quitAcknowledged() const { return quitOk_; }

 private:
  // Reads one whole reply: its code, or -1 on time-out, close, error or a malformed reply.
  int ReadReply(uint32_t timeoutMs);
  bool SendText(const std::string& s);
  // Everything between "DATA" and the end-of-data line goes through here: dot-stuffed.
  bool SendData(std::string_view s);
  bool EndData();
  bool Command(const std::string& line, int expected);
  bool SendAttachment(const Attachment& a);
  MailResult Fail(MailResult r);

  SmtpTransport& t_;
  MailServer server_;
  SmtpReplyReader reader_;
  std::string lastReply_;
  bool quitOk_ = false;
  bool lineStart_ = true;
  std::string stuffed_;
};

}  // namespace kx::mailer
