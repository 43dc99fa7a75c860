#include "mailer/MimeWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "MailTexts.h"
#include "mailer/CommandLine.h"
#include "mailer/MailWindowModel.h"
#include "support/Base64Decode.h"
#include "platform/Encoding.h"

namespace kx::mailer {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(std::string(c.gbk), platform::Utf8ToGbk(c.utf8)) << c.utf8;
}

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
  for (int i = 0; i < 60; ++i) s += "\xd6\xd0";  // an odd start so a blind cut would split a character
  std::string enc = EncodeHeaderText(s);
  std::string joined;
  size_t pos = 0;
  while (pos < enc.size()) {
    size_t end = enc.find("\r\n ", pos);
    std::string word = enc.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?GBK?B?", 0), 0u);
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    // Each word holds whole characters on its own.
    std::string bytes = testing::Base64Decode(word.substr(8, word.size() - 10));
    EXPECT_EQ(platform::GbkSafeCut(bytes, bytes.size()), bytes.size());
    joined += bytes;
    pos = end == std::string::npos ? enc.size() : end + 3;
  }
  EXPECT_EQ(joined, s);
  EXPECT_NE(enc.find("\r\n "), std::string::npos);
}

TEST(MailerMimeWriterTest, ShouldWriteTheHeaderBlockWithEncodedNamesAndNoBareLineBreaks) {
  MailJob job;
  job.account = {"u", "p", "box@test.invalid"};
  job.senderName = text::kSenderName;
  job.subject = "Crash\r\nBcc: evil@x-\xd6\xd0";
  std::string h = HeaderBlock(job);
  EXPECT_EQ(h.rfind("From:=?GBK?B?", 0), 0u);
  EXPECT_NE(h.find("?=<box@test.invalid>\r\nSubject:=?GBK?B?"), std::string::npos);
  EXPECT_EQ(h.find("\r\nBcc"), std::string::npos);
  EXPECT_NE(h.find("MIME-Version:1.0\r\nX-Mailer:Smtp Client By Quorin\r\n"), std::string::npos);
  EXPECT_EQ(h.substr(h.size() - 4), "\r\n\r\n");
  EXPECT_NE(h.find("Content-type:multipart/mixed;Boundary=\"" + B + "\"\r\n\r\n"), std::string::npos);
  for (unsigned char c : h) EXPECT_LT(c, 0x80) << "header must stay 7-bit";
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
  EXPECT_EQ(ClosingLine(), "--" + B + "--\r\n.\r\n");
}

TEST(MailerMimeWriterTest, ShouldQuoteAttachmentNamesSoTheyCannotAddParameters) {
  const struct { std::string name, shown; } cases[] = {
      {"a\"; x=1.zip", "\"a\\\"; x=1.zip\""},
      {"a;b.zip", "\"a;b.zip\""},
      {"n\r\nX: y.zip", "\"nX: y.zip\""},
      {"\xd6\xd0.zip", "\"=?GBK?B?1tAuemlw?=\""},
  };
  for (const auto& c : cases) {
    std::string h = AttachmentHeader(c.name);
    EXPECT_NE(h.find(";Name=" + c.shown + "\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find(";FileName=" + c.shown + "\r\n"), std::string::npos) << h;
  }
}

TEST(MailerMimeWriterTest, ShouldBuildTheBodyWithinItsLimit) {
  std::string body = MakeBody("MailSender /l/a.zip", "/l/a.zip");
  EXPECT_EQ(body, std::string(text::kBodyCommandLine) + "MailSender /l/a.zip" + text::kBodyFilePath + "/l/a.zip");
  std::string longPath = "/";
  for (int i = 0; i < 1500; ++i) longPath += "\xd6\xd0";
  body = MakeBody("MailSender " + longPath, longPath);
  EXPECT_LE(body.size(), kMaxBody);
  EXPECT_EQ(platform::GbkSafeCut(body, body.size()), body.size());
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
