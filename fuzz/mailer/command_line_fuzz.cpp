// Command lines and settings files of any bytes: parsed without harm, and nothing taken from
// the line can break out of the mail's header lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailer/Base64.h"
#include "mailer/CommandLine.h"
#include "mailer/MailSettings.h"
#include "mailer/MimeWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  kx::mailer::MailRequest r = kx::mailer::ParseCommandLine(in);
  if (r.subject.size() > kx::mailer::kMaxSubject) std::abort();
  kx::mailer::MailJob job;
  job.account.address = "box@test.invalid";
  job.senderName = r.subject;
  job.subject = r.subject;
  std::string header = kx::mailer::HeaderBlock(job) + kx::mailer::AttachmentHeader(r.fileName);
  for (unsigned char c : header)
    if (c >= 0x80) std::abort();  // headers stay 7-bit
  // Every line break of the header is one the writer put there: CRLF, then a header name,
  // a folded word, a boundary or the empty line.
  for (size_t i = header.find('\n'); i != std::string::npos; i = header.find('\n', i + 1)) {
    if (i == 0 || header[i - 1] != '\r') std::abort();
  }
  std::string body = kx::mailer::MakeBody(r.commandLine, r.shownPath);
  if (body.size() > kx::mailer::kMaxBody) std::abort();

  // The encoder writes exactly the size it announces, in lines of at most 76 characters.
  std::string enc(kx::mailer::Base64EncodedSize(size) + 1, '#');
  long n = kx::mailer::Base64Encode(data, size, enc.data(), enc.size() - 1);
  if (n != static_cast<long>(enc.size() - 1) || enc.back() != '#') std::abort();
  size_t run = 0;
  for (long i = 0; i < n; ++i) {
    run = enc[i] == '\n' ? 0 : run + 1;
    if (run > 77) std::abort();
  }

  // Dot-stuffed data never holds the end-of-data line, and unstuffing gives the input back.
  bool lineStart = true;
  std::string stuffed;
  kx::mailer::DotStuff(in, lineStart, stuffed);
  if (stuffed.find("\n.\r\n") != std::string::npos || stuffed.rfind(".\r\n", 0) == 0) std::abort();
  std::string back;
  bool start = true;
  for (size_t i = 0; i < stuffed.size(); ++i) {
    if (start && stuffed[i] == '.') ++i;
    if (i >= stuffed.size()) std::abort();
    back.push_back(stuffed[i]);
    start = stuffed[i] == '\n';
  }
  if (back != in) std::abort();

  kx::mailer::MailSettings s = kx::mailer::MailSettings::BuiltIn();
  std::string err;
  if (!s.Apply(in, &err) && err.empty()) std::abort();
  return 0;
}
