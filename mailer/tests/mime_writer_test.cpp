/*
 * Checks each piece the MIME writer produces for the outgoing mail: the GBK texts, encoded header
 * words, the header block, the date and Message-ID, the boundary frames around the text part and
 * attachments, attachment name parameters, dot stuffing and the size-limited body. HeaderBlock,
 * TextPart, AttachmentHeader and ClosingLine together frame one message with the shared kBoundary,
 * and ClosingLine also ends the SMTP data with a lone dot. DotStuff is stateful: its lineStart
 * flag has to be carried from one call to the next so that a line start which falls between pieces
 * is still seen. The last test checks the UTF-8 texts that the window model hands to the dialog.
 */
#include "mailer/MimeWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailTexts.h"
#include "mailer/CommandLine.h"
#include "mailer/MailWindowModel.h"
#include "support/Base64Decode.h"
#include "platform/Encoding.h"

namespace kx::mailer {
namespace {

// The boundary as a string, used to build the expected frames.
const std::string B(kBoundary);

TEST(MailerMimeWriterTest, ShouldKeepTheTextsByteForByteInGbk) {
  const struct { const char* gbk; const char* utf8; } cases[] = {
      {text::kSenderName, "发送者姓名"},
      {text::kPrompt, "发生异常报错，您可将问题日志以邮件形式发送给我们，查找问题原因。"},
      {text::kBusyTitle, "异常发送中，请勿关闭_"},
      {text::kConnectFailed, "连接服务器失败!"},
      {text::kLoginFailed, "用户名或密码错误!"},
      {text::kSendFailed, "邮件发送失败!"},
      {text::kSent, "邮件发送成功!"},
      {text::kBodyFilePath, "\r\n 文件的路径："},
      {text::kFileFault, "获取文件异常-"},
  };
  // The stored texts are GBK bytes, so each one is compared with its UTF-8 form converted to GBK.
  for (const auto& c : cases) EXPECT_EQ(std::string(c.gbk), platform::Utf8ToGbk(c.utf8)) << c.utf8;
}

// The last two cases show that ASCII text holding "=?" or a control character such as a tab is
// encoded too; only the first two cases pass through unchanged.
TEST(MailerMimeWriterTest, ShouldEncodeOnlyHeaderTextsThatAreNotPlainAscii) {
  const struct { std::string in, out; } cases[] = {
      {"Crash-Ostrel", "Crash-Ostrel"},
      {"", ""},
      {"\xd6\xd0", "=?GBK?B?1tA=?="},
      {"a=?b", "=?GBK?B?YT0/Yg==?="},
      {"tab\there", "=?GBK?B?dGFiCWhlcmU=?="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeHeaderText(c.in), c.out) << c.in;
}

TEST(MailerMimeWriterTest, ShouldSplitLongEncodedTextIntoShortWordsOnCharacterBoundaries) {
  std::string s = "x";
  // 1 + 60×2 = 121 bytes; base64 makes these far longer than the 65 payload characters a
  // 75-character word leaves, so the text must fold.
  for (int i = 0; i < 60; ++i) s += "\xd6\xd0";  // an odd start so a blind cut would split a character
  std::string enc = EncodeHeaderText(s);
  std::string joined;
  size_t pos = 0;
  while (pos < enc.size()) {
    size_t end = enc.find("\r\n ", pos);
    std::string word = enc.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?GBK?B?", 0), 0u);
    // The payload between the 8-character "=?GBK?B?" prefix and the 2-character "?=" suffix is
    // decoded on the next line.
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    // Each word holds whole characters on its own.
    std::string bytes = testing::Base64Decode(word.substr(8, word.size() - 10));
    // A safe cut that keeps every byte means the word does not end partway through a two-byte
    // character.
    EXPECT_EQ(platform::GbkSafeCut(bytes, bytes.size()), bytes.size());
    joined += bytes;
    // Steps past the three-byte fold "\r\n " to the next word.
    pos = end == std::string::npos ? enc.size() : end + 3;
  }
  EXPECT_EQ(joined, s);
  EXPECT_NE(enc.find("\r\n "), std::string::npos);
}

TEST(MailerMimeWriterTest, ShouldWriteTheHeaderBlockWithEncodedNamesAndNoBareLineBreaks) {
  MailJob job;
  job.account = {"u", "p", "box@test.invalid"};
  job.recipients = " box@test.invalid , two@test.invalid\r\nBcc: z@x";
  job.senderName = text::kSenderName;
  job.subject = "Crash\r\nBcc: evil@x-\xd6\xd0";
  job.date = "Tue, 05 May 2026 07:08:09 +0800";
  job.messageId = "<20260505070809.010.00000000000000ff@test.invalid>";
  std::string h = HeaderBlock(job);
  // The encoded name is a word of its own: a blank separates it from the address.
  EXPECT_EQ(h.rfind("From:" + EncodeHeaderText(text::kSenderName) + " <box@test.invalid>\r\n", 0), 0u) << h;
  // The recipients are trimmed and folded after each comma, and the injected line break is
  // removed, so the "Bcc" text ends up inside the second address's angle brackets and not on a
  // line of its own.
  EXPECT_NE(h.find(">\r\nTo:<box@test.invalid>,\r\n <two@test.invalid" "Bcc: z@x>\r\nSubject:=?GBK?B?"),
            std::string::npos)
      << h;
  EXPECT_EQ(h.find("\r\nBcc"), std::string::npos);
  EXPECT_NE(h.find("\r\nDate:Tue, 05 May 2026 07:08:09 +0800\r\n"
                   "Message-ID:<20260505070809.010.00000000000000ff@test.invalid>\r\n"
                   "MIME-Version:1.0\r\nX-Mailer:Smtp Client By Quorin\r\n"),
            std::string::npos)
      << h;
  EXPECT_EQ(h.substr(h.size() - 4), "\r\n\r\n");
  EXPECT_NE(h.find("Content-type:multipart/mixed;Boundary=\"" + B + "\"\r\n\r\n"), std::string::npos);
  // The whole block, including the subject's GBK bytes, must come out 7-bit.
  for (unsigned char c : h) EXPECT_LT(c, 0x80) << "header must stay 7-bit";

  // An empty date or Message-ID leaves its header line out altogether.
  job.date.clear();
  job.messageId.clear();
  h = HeaderBlock(job);
  EXPECT_EQ(h.find("Date:"), std::string::npos);
  EXPECT_EQ(h.find("Message-ID:"), std::string::npos);
}

TEST(MailerMimeWriterTest, ShouldDateTheMailInTheStandardForm) {
  const struct { platform::LocalTime t; int offset; const char* text; } cases[] = {
      {{2026, 5, 5, 7, 8, 9, 10, 2}, 480, "Tue, 05 May 2026 07:08:09 +0800"},
      {{2024, 2, 29, 23, 59, 59, 999, 4}, 0, "Thu, 29 Feb 2024 23:59:59 +0000"},
      {{2000, 1, 1, 0, 0, 0, 0, 6}, -330, "Sat, 01 Jan 2000 00:00:00 -0530"},
      // The weekday comes from the date, not from a field that may be wrong.
      {{2026, 12, 12, 17, 0, 0, 0, 0}, 60, "Sat, 12 Dec 2026 17:00:00 +0100"},
  };
  // The offset in minutes becomes ±HHMM; for example, -330 becomes "-0530".
  for (const auto& c : cases) EXPECT_EQ(FormatMailDate(c.t, c.offset), c.text);

  const struct { platform::LocalTime local, utc; int minutes; } offsets[] = {
      {{2026, 5, 5, 8, 0, 0, 0, 2}, {2026, 5, 5, 0, 0, 0, 0, 2}, 480},
      {{2026, 1, 1, 0, 30, 0, 0, 4}, {2025, 12, 31, 23, 0, 0, 0, 3}, 90},
      {{2025, 12, 31, 19, 0, 0, 0, 3}, {2026, 1, 1, 0, 0, 1, 0, 4}, -300},  // readings a second apart
  };
  // Local time minus UTC time in minutes. In the second case, a local 00:30 against a UTC 23:00 on
  // the day before across a year boundary gives +90. In the third, the extra second still yields
  // -300.
  for (const auto& o : offsets) EXPECT_EQ(UtcOffsetMinutes(o.local, o.utc), o.minutes);
}

TEST(MailerMimeWriterTest, ShouldMakeMessageIdsFromTimeUniqueNumberAndDomain) {
  const platform::LocalTime t{2026, 5, 5, 7, 8, 9, 10, 2};
  EXPECT_EQ(MakeMessageId(t, 0xabcdef, "box@mail.test.invalid"),
            "<20260505070809.010.0000000000abcdef@mail.test.invalid>");
  // An address without "@" falls back to "localhost", and characters such as '>', ' ' and '<' are
  // dropped from the domain, which is how "a@b> <c" gives "bc".
  EXPECT_EQ(MakeMessageId(t, 1, "nobody"), "<20260505070809.010.0000000000000001@localhost>");
  EXPECT_EQ(MakeMessageId(t, 1, "a@b> <c"), "<20260505070809.010.0000000000000001@bc>");
  EXPECT_NE(MakeMessageId(t, 1, "a@b"), MakeMessageId(t, 2, "a@b"));
}

TEST(MailerMimeWriterTest, ShouldFrameTheTextPartAndAttachmentsWithTheBoundary) {
  EXPECT_EQ(TextPart("hello"), "--" + B +
                                   "\r\nContent-type:text/plain;Charset=GBK\r\nContent-Transfer-Encoding:8bit\r\n\r\n"
                                   "hello\r\n\r\n");
  EXPECT_EQ(AttachmentHeader("Ostrel_ErrorLog.zip"),
            "--" + B +
                "\r\nContent-Type:application/octet-stream;Name=\"Ostrel_ErrorLog.zip\"\r\n"
                "Content-Disposition:attachment;FileName=\"Ostrel_ErrorLog.zip\"\r\n"
                "Content-Transfer-Encoding:Base64\r\n\r\n");
  // The closing boundary is followed by the lone dot that ends SMTP data.
  EXPECT_EQ(ClosingLine(), "--" + B + "--\r\n.\r\n");
}

TEST(MailerMimeWriterTest, ShouldWriteAttachmentNamesAsParametersThatCannotAddOthers) {
  std::string longName;
  // "x" plus 12 two-byte characters is 25 bytes. The expected first section holds "x" and 9
  // characters, and the second holds the remaining 3.
  for (int i = 0; i < 12; ++i) longName += "\xd6\xd0";  // with "x", 25 bytes: past one section
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "%D6%D0";
  // "@" stands for the parameter's name.
  const struct { std::string name, param; } cases[] = {
      {"Ostrel_ErrorLog.zip", ";@=\"Ostrel_ErrorLog.zip\""},
      {"a\"; x=1.zip", ";@=\"a\\\"; x=1.zip\""},
      {"a;b.zip", ";@=\"a;b.zip\""},
      {"n\r\nX: y.zip", ";@=\"nX: y.zip\""},
      // Not plain ASCII: a GBK-labelled parameter, never an encoded word inside quotes.
      {"\xd6\xd0.zip", ";@*=GBK''%D6%D0.zip"},
      {"=?GBK?B?1tA=?=.zip", ";@*=GBK''%3D%3FGBK%3FB%3F1tA%3D%3F%3D.zip"},
      {"a b\xd6\xd0\"%.zip", ";@*=GBK''a%20b%D6%D0%22%25.zip"},
      // Long values go in numbered sections on folded lines, each cut between characters.
      {"x" + longName, ";\r\n @*0*=GBK''x" + nine + ";\r\n @*1*=%D6%D0%D6%D0%D6%D0"},
  };
  auto with = [](std::string s, const std::string& attribute) {
    // Each search resumes after the text just inserted, so every "@" is replaced once.
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + attribute.size()))
      s.replace(at, 1, attribute);
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttachmentHeader(c.name),
              "--" + B + "\r\nContent-Type:application/octet-stream" + with(c.param, "Name") +
                  "\r\nContent-Disposition:attachment" + with(c.param, "FileName") +
                  "\r\nContent-Transfer-Encoding:Base64\r\n\r\n");
  }
}

TEST(MailerMimeWriterTest, ShouldDoubleEveryDotThatStartsALine) {
  const struct { std::vector<std::string> pieces; std::string out; } cases[] = {
      {{".\r\n"}, "..\r\n"},
      {{"a\r\n.b\r\n..c\n.d"}, "a\r\n..b\r\n...c\n..d"},
      {{"a.b\r\n", "."}, "a.b\r\n.."},  // the line start carries across pieces
      {{"a\r", "\n", ".", "."}, "a\r\n..."},
      {{"x.", ".y"}, "x..y"},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    // Each case starts at a line start, so a leading dot is doubled.
    bool lineStart = true;
    std::string out;
    // The same lineStart flag passes through every piece. This is why a "\r" and a "\n" fed
    // separately still make the following dot a line start, and a bare "\n" counts as well.
    for (const auto& p : c.pieces) DotStuff(p, lineStart, out);
    EXPECT_EQ(out, c.out);
  }
  // With lineStart false, a leading dot is left alone.
  bool lineStart = false;
  std::string out;
  DotStuff(".x", lineStart, out);
  EXPECT_EQ(out, ".x");
}

TEST(MailerMimeWriterTest, ShouldBuildTheBodyWithinItsLimit) {
  std::string body = MakeBody("MailSender /l/a.zip", "/l/a.zip");
  EXPECT_EQ(body, std::string(text::kBodyCommandLine) + "MailSender /l/a.zip" + text::kBodyFilePath + "/l/a.zip");
  std::string longPath = "/";
  // Roughly 3000 bytes of path, which appear in both the command line and the path, so the body
  // has to be cut to kMaxBody.
  for (int i = 0; i < 1500; ++i) longPath += "\xd6\xd0";
  body = MakeBody("MailSender " + longPath, longPath);
  EXPECT_LE(body.size(), kMaxBody);
  // The cut falls between characters, never inside a two-byte one.
  EXPECT_EQ(platform::GbkSafeCut(body, body.size()), body.size());
  // The body holds at most one line break.
  EXPECT_EQ(body.find('\n', body.find('\n') + 1), std::string::npos);
}

TEST(MailerMimeWriterTest, ShouldShowTheWindowTextsInUtf8) {
  EXPECT_EQ(MailWindowModel::DialogTitle(), "异常提示");
  EXPECT_EQ(MailWindowModel::BusyTitle(1765500000), "异常发送中，请勿关闭_1765500000");
  EXPECT_EQ(MailWindowModel::Prompt(), "发生异常报错，您可将问题日志以邮件形式发送给我们，查找问题原因。");
  EXPECT_EQ(MailWindowModel::CancelText(), "取消");
  EXPECT_EQ(MailWindowModel::FontName(), "宋体");
  EXPECT_EQ(MailWindowModel::kFontPoints, 9);
}

}  // namespace
}  // namespace kx::mailer
