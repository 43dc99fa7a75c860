/*
 * Runs one SMTP delivery over a transport: greeting, EHLO with a HELO fallback, AUTH LOGIN,
 * envelope, the DATA body and QUIT. ReadReply receives into the reply reader until a whole reply
 * parses or the deadline passes, and Command pairs one sent line with one expected code. Body
 * bytes go through SendData, which hands lineStart_ to DotStuff with each chunk; EndData reads it
 * to know whether the terminator needs a line break first. Any failure after connecting goes
 * through Fail, which closes the transport.
 */
#include "mailer/SmtpSession.h"

#include "mailer/Base64.h"
#include "mailer/CommandLine.h"
#include "mailer/MimeWriter.h"
#include "platform/Clock.h"

namespace kx::mailer {

namespace {
std::string Base64Line(const std::string& s) {
  std::string out(Base64EncodedSize(s.size()), '\0');
  long n = Base64Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), out.data(), out.size());
  // Base64Encode returns the count written or a negative number; a negative result leaves an empty
  // string.
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  // A long secret would be broken into lines; AUTH LOGIN wants one line.
  std::string line;
  for (char c : out)
    if (c != '\r' && c != '\n') line.push_back(c);
  return line + "\r\n";
}
}  // namespace

int SmtpSession::ReadReply(uint32_t timeoutMs) {
  // The previous reply is dropped first, because Parse always starts at the buffer's front.
  reader_.Consume();
  // One deadline covers every receive for this reply, so a server trickling bytes cannot stretch
  // the wait past timeoutMs.
  const uint64_t deadline = platform::TickCount() + timeoutMs;
  for (;;) {
    switch (reader_.Parse()) {
      case SmtpReplyReader::Status::Complete:
        lastReply_.assign(reader_.text());
        return reader_.code();
      case SmtpReplyReader::Status::Invalid:
        // An unparseable reply still copies the reader's text for the caller, but it is reported
        // as -1, the same as a timeout.
        lastReply_.assign(reader_.text());
        return -1;
      case SmtpReplyReader::Status::Incomplete:
        break;
    }
    uint64_t now = platform::TickCount();
    if (now >= deadline) return -1;
    long n = t_.Recv(reader_.WritePtr(), reader_.WriteSpace(), static_cast<uint32_t>(deadline - now));
    // Any non-positive result from Recv ends the read with -1.
    if (n <= 0) return -1;
    reader_.Commit(static_cast<size_t>(n));
  }
}

bool SmtpSession::SendText(const std::string& s) { return t_.Send(s.data(), s.size(), server_.replyTimeoutMs); }

bool SmtpSession::SendData(std::string_view s) {
  stuffed_.clear();
  DotStuff(s, lineStart_, stuffed_);
  return t_.Send(stuffed_.data(), stuffed_.size(), server_.replyTimeoutMs);
}

bool SmtpSession::EndData() {
  // The end-of-data line must start a line of its own whatever the message ended with.
  std::string end = lineStart_ ? "" : "\r\n";
  end += kEndOfData;
  return SendText(end);
}

bool SmtpSession::Command(const std::string& line, int expected) {
  return SendText(line) && ReadReply(server_.replyTimeoutMs) == expected;
}

MailResult SmtpSession::Fail(MailResult r) {
  t_.Close();
  return r;
}

bool SmtpSession::SendAttachment(const Attachment& a) {
  if (!SendData(AttachmentHeader(a.name))) return false;
  std::vector<uint8_t> piece(kPieceBytes);
  // Sized for one full piece, so the encoder is never given too small a buffer.
  std::vector<char> encoded(Base64EncodedSize(kPieceBytes));
  bool end = false;
  while (!end) {
    // Fill the piece completely before encoding, so "=" can only close the last piece.
    size_t have = 0;
    while (have < piece.size()) {
      // An attachment without a source is sent as an empty body between its header and its end
      // marker.
      long n = a.source ? a.source->Read(piece.data() + have, piece.size() - have) : 0;
      if (n < 0) return false;
      if (n == 0) {
        end = true;
        break;
      }
      have += static_cast<size_t>(n);
    }
    // A read that returns 0 right after a full piece leaves have at 0, and nothing more is
    // encoded.
    if (have == 0) break;
    long len = Base64Encode(piece.data(), have, encoded.data(), encoded.size());
    if (len < 0 || !SendData(std::string_view(encoded.data(), static_cast<size_t>(len)))) return false;
  }
  return SendData(kAttachmentEnd);
}

MailResult SmtpSession::Send(const MailJob& job, const std::vector<Attachment>& attachments) {
  reader_.Reset();
  lastReply_.clear();
  quitOk_ = false;
  if (!t_.Connect(server_.host, server_.port, server_.connectTimeoutMs)) return MailResult::ConnectFailed;
  if (ReadReply(server_.replyTimeoutMs) != 220) return Fail(MailResult::ConnectFailed);

  // The greeting carries the server's own name, as the support server expects it.
  if (!SendText("EHLO " + server_.host + "\r\n")) return Fail(MailResult::ConnectFailed);
  int code = ReadReply(server_.replyTimeoutMs);
  // Only a 5xx answer to EHLO brings HELO; a 421 falls through to the 250 check and fails the
  // connect.
  if (code >= 500 && code <= 599) {
    if (!SendText("HELO " + server_.host + "\r\n")) return Fail(MailResult::ConnectFailed);
    code = ReadReply(server_.replyTimeoutMs);
  }
  if (code != 250) return Fail(MailResult::ConnectFailed);

  // The user name and the password each go as one base64 line; both prompts must be answered with
  // 334 before the password gets 235.
  if (!Command("AUTH LOGIN\r\n", 334) || !Command(Base64Line(job.account.user), 334) ||
      !Command(Base64Line(job.account.password), 235))
    return Fail(MailResult::LoginFailed);

  if (!Command("MAIL FROM:<" + StripControls(job.account.address) + ">\r\n", 250))
    return Fail(MailResult::SendFailed);
  std::vector<std::string> rcpts = SplitAddressList(job.recipients);
  // An empty recipient list fails before DATA, so no message is opened.
  if (rcpts.empty()) return Fail(MailResult::SendFailed);
  for (const auto& r : rcpts)
    if (!Command("RCPT To:<" + r + ">\r\n", 250)) return Fail(MailResult::SendFailed);
  if (!Command("DATA\r\n", 354)) return Fail(MailResult::SendFailed);

  // Reset because the first body byte begins a line.
  lineStart_ = true;
  if (!SendData(HeaderBlock(job)) || !SendData(TextPart(job.body))) return Fail(MailResult::SendFailed);
  for (const auto& a : attachments)
    if (!SendAttachment(a)) return Fail(MailResult::SendFailed);
  // The final reply after the terminator uses dataTimeoutMs instead of the per-command timeout.
  if (!SendData(ClosingBoundary()) || !EndData() || ReadReply(server_.dataTimeoutMs) != 250)
    return Fail(MailResult::SendFailed);

  // Accepted: the mail is on its way whatever happens to QUIT.
  quitOk_ = SendText("QUIT\r\n") && ReadReply(server_.replyTimeoutMs) == 221;
  // The transport is closed directly rather than through Fail, because the result is Sent.
  t_.Close();
  return MailResult::Sent;
}

}  // namespace kx::mailer
