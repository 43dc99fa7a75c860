/*
 * Tests the SMTP reply reader, which collects received bytes through Feed into a bounded buffer,
 * up to kMaxReply bytes. Parse decides whether the buffer starts with a complete, still incomplete
 * or invalid reply. Once the reply is complete, code() and text() give its code and its raw bytes,
 * and Consume drops it while keeping any bytes that follow. WriteSpace reports the room left, and
 * once the buffer is full, Feed accepts nothing more.
 */
#include "mailer/SmtpReplyReader.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::mailer {
namespace {

using Status = SmtpReplyReader::Status;

TEST(MailerSmtpReplyReaderTest, ShouldReadWholeRepliesOfEveryShape) {
  // The length is that of the first reply only; for example, 11 + 16 + 8 = 35 for the three-line
  // reply. A bare "334\r\n" and a lone "\n" both end a reply, while continuation lines whose codes
  // differ, or a fourth byte that is neither ' ' nor '-', make the reply invalid even before the
  // line ends.
  const struct { std::string bytes; Status status; int code; size_t length; } cases[] = {
      {"220 ready\r\n", Status::Complete, 220, 11},
      {"250-first\r\n250-AUTH LOGIN\r\n250 OK\r\n", Status::Complete, 250, 35},
      {"334\r\n", Status::Complete, 334, 5},
      {"235 ok\n", Status::Complete, 235, 7},
      {"250-a\r\n250 b\r\n221 next\r\n", Status::Complete, 250, 14},
      {"250-a\r\n", Status::Incomplete, 0, 0},
      {"25", Status::Incomplete, 0, 0},
      {"250 no end", Status::Incomplete, 0, 0},
      {"", Status::Incomplete, 0, 0},
      {"hello\r\n", Status::Invalid, 0, 0},
      {"2x0 ok\r\n", Status::Invalid, 0, 0},
      {"25\r\n", Status::Invalid, 0, 0},
      {"250x\r\n", Status::Invalid, 0, 0},
      {"250-a\r\n251 b\r\n", Status::Invalid, 0, 0},
      {"HTTP/1.1 400\r\n", Status::Invalid, 0, 0},
      {"\r\n", Status::Invalid, 0, 0},
      {"250_", Status::Invalid, 0, 0},
  };
  for (const auto& c : cases) {
    SmtpReplyReader r;
    r.Feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.Parse(), c.status) << c.bytes;
    if (c.status == Status::Complete) {
      EXPECT_EQ(r.code(), c.code) << c.bytes;
      EXPECT_EQ(r.text().size(), c.length) << c.bytes;
    }
  }
}

TEST(MailerSmtpReplyReaderTest, ShouldGiveTheSameReplyWhereverTheReadsSplitIt) {
  const std::string reply = "250-mail.test greets you\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";
  for (size_t a = 0; a <= reply.size(); ++a) {
    // Splits the reply into three reads at every first cut and at every seventh second cut.
    // Zero-length feeds happen when a equals b or b reaches the end.
    for (size_t b = a; b <= reply.size(); b += 7) {
      SmtpReplyReader r;
      r.Feed(reply.data(), a);
      if (a < reply.size()) {
        EXPECT_EQ(r.Parse(), Status::Incomplete) << a;
      }
      r.Feed(reply.data() + a, b - a);
      r.Feed(reply.data() + b, reply.size() - b);
      ASSERT_EQ(r.Parse(), Status::Complete) << a << "/" << b;
      EXPECT_EQ(r.code(), 250);
      EXPECT_EQ(r.text(), reply);
    }
  }
}

TEST(MailerSmtpReplyReaderTest, ShouldKeepBytesAfterAReplyForTheNextOne) {
  SmtpReplyReader r;
  std::string two = "250 ok\r\n221 bye\r\n";
  r.Feed(two.data(), two.size());
  ASSERT_EQ(r.Parse(), Status::Complete);
  EXPECT_EQ(r.code(), 250);
  r.Consume();
  ASSERT_EQ(r.Parse(), Status::Complete);
  EXPECT_EQ(r.code(), 221);
  EXPECT_EQ(r.text(), "221 bye\r\n");
  r.Consume();
  EXPECT_EQ(r.buffered(), 0u);
  EXPECT_EQ(r.Parse(), Status::Incomplete);
}

// Each 96-byte line is a continuation line, so the reply never ends. It stays incomplete while
// there is room and turns invalid once the buffer is full, after which Feed accepts zero bytes.
TEST(MailerSmtpReplyReaderTest, ShouldRejectAReplyThatOverflowsTheBuffer) {
  SmtpReplyReader r;
  const std::string line = "250-" + std::string(90, 'x') + "\r\n";
  while (r.WriteSpace() > 0) {
    r.Feed(line.data(), line.size());
    if (r.WriteSpace() > 0) {
      ASSERT_EQ(r.Parse(), Status::Incomplete);
    }
  }
  EXPECT_EQ(r.Parse(), Status::Invalid);
  EXPECT_EQ(r.Feed("250 ok\r\n", 8), 0u);
}

TEST(MailerSmtpReplyReaderTest, ShouldRejectAnOverlongLineWithoutEnd) {
  SmtpReplyReader r;
  std::string text = "250 " + std::string(SmtpReplyReader::kMaxReply, 'y');
  // Feed returns how many bytes it took; here it takes only kMaxReply of the 4 + kMaxReply
  // offered, and without a line end the result is invalid.
  EXPECT_EQ(r.Feed(text.data(), text.size()), SmtpReplyReader::kMaxReply);
  EXPECT_EQ(r.Parse(), Status::Invalid);
}

}  // namespace
}  // namespace kx::mailer
