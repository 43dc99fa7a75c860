// The whole job against a real SMTP server on loopback: what arrives, and what each failure
// leaves in the day log.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "MailTexts.h"
#include "mailer/MailWorker.h"
#include "support/MailPeerFixture.h"

namespace kx::mailer {
namespace {

using testing::MailPeerFixture;

class MailerDeliveryTest : public MailPeerFixture {
 protected:
  // Each call builds a fresh DayLog and MailWorker over the same folder and fixed clock, so
  // entries accumulate in one day file within a test.
  MailOutcome Mail(const std::string& argument, const MailSettings& settings) {
    DayLog log(dir(), clock_);
    MailWorker worker("/opt/kx/MailSender " + argument, settings, log);
    return worker.Run();
  }
  std::vector<std::string> Log() const { return LogTexts(dir()); }

  platform::ManualClock clock_{0, {2026, 5, 6, 7, 8, 9, 10, 3}};
};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(MailerDeliveryTest, ShouldDeliverTheFileByteForByte) {
  StartPeer();
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The sizes bracket the base64 line length: 57000 bytes make exactly 1000 full lines, 57001 add
  // one byte, and the megabyte case needs many pieces.
  const struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"every-byte", all},
      {"one-piece", RandomBytes(57000, 1)},
      {"piece-and-one", RandomBytes(57001, 2)},
      {"megabytes", RandomBytes(3 * 1024 * 1024 + 7, 3)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir() + c.name + "/Ostrel_ErrorLog.zip";
    WriteFile(path, c.bytes);
    ASSERT_EQ(Mail(path + "|Crash", PeerSettings()), MailOutcome::Sent);
    ++n;
    // The peer runs once for all cases, so stored messages accumulate and are numbered from 1.
    ASSERT_EQ(StoredCount(), n);
    auto m = Check(Message(n), path);
    EXPECT_EQ(m["defects"], "0");
    EXPECT_EQ(m["header_defects"], "0");
    EXPECT_EQ(m["part1_header_defects"], "0");
    EXPECT_EQ(m["header_7bit"], "1");
    EXPECT_EQ(m["to"], MailSettings::BuiltIn().accounts[0].address);
    EXPECT_FALSE(m["date"].empty());
    EXPECT_EQ(m["message_id"].rfind('<', 0), 0u);
    EXPECT_NE(m["message_id"].find('@'), std::string::npos);
    EXPECT_EQ(m["subject"], "Crash-Ostrel");
    EXPECT_EQ(m["from_name"], "发送者姓名");
    EXPECT_EQ(m["from_addr"], MailSettings::BuiltIn().accounts[0].address);
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    EXPECT_EQ(m["parts"], "2");
    EXPECT_EQ(m["part0_charset"], "gbk");
    // The body text is compared with CR and LF written escaped; it carries the full command line
    // and then the path.
    EXPECT_EQ(m["part0_text"], "传送的路径：/opt/kx/MailSender " + path + "|Crash\\r\\n 文件的路径：" + path +
                                   "\\r\\n");  // the last line break belongs to the boundary
    EXPECT_EQ(m["part1_type"], "application/octet-stream");
    EXPECT_EQ(m["part1_filename"], "Ostrel_ErrorLog.zip");
    EXPECT_EQ(m["part1_size"], std::to_string(c.bytes.size()));
    EXPECT_EQ(m["part1_equal"], "1");
    auto env = Envelope(n);
    EXPECT_EQ(env["mail_from"], MailSettings::BuiltIn().accounts[0].address);
    EXPECT_EQ(env["rcpt"], MailSettings::BuiltIn().accounts[0].address);
    EXPECT_EQ(env["login"], MailSettings::BuiltIn().accounts[0].user);
  }
  auto log = Log();
  ASSERT_EQ(log.size(), std::size(cases));
  // Each successful run must add exactly one log line, kSent.
  for (const auto& line : log) EXPECT_EQ(line, text::kSent);
}

TEST_F(MailerDeliveryTest, ShouldMailVanticNamesFromTheSecondAccount) {
  const MailAccount second = MailSettings::BuiltIn().accounts[1];
  // This peer accepts only the second account's credentials, so a login with the first account
  // would fail.
  StartPeer("smtp", {"--user", second.user, "--password", second.password});
  const std::string path = dir() + "u7Vantic_ErrorLog.zip";
  WriteFile(path, "zip bytes");
  ASSERT_EQ(Mail(path, PeerSettings()), MailOutcome::Sent);
  auto m = Check(Message(1), path);
  EXPECT_EQ(m["subject"], "u7Vantic");
  EXPECT_EQ(m["from_addr"], second.address);
  EXPECT_EQ(Envelope(1)["login"], second.user);
  EXPECT_EQ(Envelope(1)["rcpt"], second.address);
}

TEST_F(MailerDeliveryTest, ShouldStillMailAnUnknownNameAndNoteIt) {
  StartPeer();
  const std::string path = dir() + "\xd6\xd0Other_ErrorLog.zip";
  WriteFile(path, "x");
  ASSERT_EQ(Mail(path + "|Crash", PeerSettings()), MailOutcome::Sent);
  auto m = Check(Message(1), path);
  EXPECT_EQ(m["subject"], "获取文件异常-1.3");
  EXPECT_EQ(m["part1_filename_param"], "中Other_ErrorLog.zip");
  EXPECT_EQ(m["part1_equal"], "1");
  auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  // The unknown name is logged before the outcome line, with the command line cut at the bar; the
  // mail is still sent.
  EXPECT_EQ(log[0], std::string(text::kBadName) + "/opt/kx/MailSender " + path);
  EXPECT_EQ(log[1], text::kSent);
}

// Names come back exactly through the strict parser's header objects: the sender's display
// name as an encoded word, the file name as a charset parameter (in sections when long).
TEST_F(MailerDeliveryTest, ShouldCarryNamesThatAStrictReaderDecodesExactly) {
  StartPeer();
  std::string longName, longUtf8;
  for (int i = 0; i < 40; ++i) {
    longName += "\xd6\xd0";
    longUtf8 += "中";
  }
  // Semicolons, quotes and text shaped like an encoded word must come back unchanged, neither read
  // as parameter syntax nor decoded.
  const struct { std::string name, utf8; } cases[] = {
      {"\xd6\xd0Ostrel_ErrorLog.zip", "中Ostrel_ErrorLog.zip"},
      {longName + "Ostrel_ErrorLog.zip", longUtf8 + "Ostrel_ErrorLog.zip"},
      {"a;b \"c\" Ostrel_ErrorLog.zip", "a;b \"c\" Ostrel_ErrorLog.zip"},
      {"=?GBK?B?1tA=?=Ostrel_ErrorLog.zip", "=?GBK?B?1tA=?=Ostrel_ErrorLog.zip"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    // A numbered subfolder per case keeps the file names from clashing.
    const std::string path = dir() + std::to_string(n) + "/" + c.name;
    WriteFile(path, "zip");
    ASSERT_EQ(Mail(path, PeerSettings()), MailOutcome::Sent);
    auto m = Check(Message(++n), path);
    EXPECT_EQ(m["header_defects"], "0");
    EXPECT_EQ(m["part1_header_defects"], "0");
    EXPECT_EQ(m["from_name"], "发送者姓名");
    EXPECT_EQ(m["part1_name_param"], c.utf8);
    EXPECT_EQ(m["part1_filename_param"], c.utf8);
    EXPECT_EQ(m["part1_filename"], c.utf8);
    EXPECT_EQ(m["part1_equal"], "1");
  }
}

TEST_F(MailerDeliveryTest, ShouldEndEachRefusedStepWithItsLogText) {
  // Each "--fail" entry names a step and the code the peer answers it with. EHLO:421 is not a 5xx,
  // so no HELO is tried and the connect fails. After the message has been accepted, only a refused
  // QUIT still counts as Sent and leaves a stored mail.
  const struct { const char* fail; MailOutcome outcome; bool stored; } cases[] = {
      {"EHLO:421", MailOutcome::ConnectFailed, false},
      // HELO is accepted, but a server that follows the standard offers no AUTH after it.
      {"EHLO:502", MailOutcome::LoginFailed, false},
      {"AUTH:504", MailOutcome::LoginFailed, false},
      {"MAIL:451", MailOutcome::SendFailed, false},
      {"RCPT:550", MailOutcome::SendFailed, false},
      {"DATA:554", MailOutcome::SendFailed, false},
      {"END:552", MailOutcome::SendFailed, false},
      {"QUIT:500", MailOutcome::Sent, true},
  };
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, RandomBytes(5000, 9));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    // The store is emptied and the peer restarted for each case, so StoredCount reflects only that
    // case.
    std::filesystem::remove_all(store());
    std::filesystem::create_directories(store());
    StartPeer("smtp", {"--fail", c.fail});
    EXPECT_EQ(Mail(path, PeerSettings()), c.outcome);
    EXPECT_EQ(StoredCount(), c.stored ? 1 : 0);
    peer_.Stop();
    ASSERT_FALSE(Log().empty());
    // The last log line must be the text OutcomeText gives for the expected outcome.
    EXPECT_EQ(Log().back(), MailWorker::OutcomeText(c.outcome));
  }
}

TEST_F(MailerDeliveryTest, ShouldReportAWrongPasswordAsALoginFailure) {
  StartPeer("smtp", {"--password", "999999"});
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "x");
  // The wrong password is refused at the 235 step, so nothing is stored and the log holds only
  // kLoginFailed.
  EXPECT_EQ(Mail(path, PeerSettings()), MailOutcome::LoginFailed);
  EXPECT_EQ(StoredCount(), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{text::kLoginFailed});
}

TEST_F(MailerDeliveryTest, ShouldGiveUpOnAServerThatIsSilentClosesOrIsNotThere) {
  const std::string path = dir() + "Ostrel_ErrorLog.zip";
  WriteFile(path, "x");
  for (const char* mode : {"silent", "close", "absent"}) {
    SCOPED_TRACE(mode);
    MailSettings s;
    // The absent case takes its settings from a running peer and then stops that peer, so the
    // connect goes to a port with no listener.
    if (std::string(mode) == "absent") {
      StartPeer("close");
      s = PeerSettings(300);
      peer_.Stop();  // nobody listens on that port any more
    } else {
      StartPeer(mode);
      s = PeerSettings(300);
    }
    EXPECT_EQ(Mail(path, s), MailOutcome::ConnectFailed);
    peer_.Stop();
    EXPECT_EQ(Log().back(), text::kConnectFailed);
  }
}

TEST_F(MailerDeliveryTest, ShouldNotTalkToTheServerWithoutAReadableFile) {
  StartPeer();
  const std::string missing = dir() + "gone/Ostrel_ErrorLog.zip";
  EXPECT_EQ(Mail(missing, PeerSettings()), MailOutcome::NoFile);
  // A missing file ends the run as NoFile, with the path placed before kNoFile in the log.
  EXPECT_EQ(Log().back(), missing + text::kNoFile);

  DayLog log(dir(), clock_);
  // A command line with no argument gives BadArgument; the line is logged after kBadArgument, and
  // neither run stores a message.
  EXPECT_EQ(MailWorker("/opt/kx/MailSender", PeerSettings(), log).Run(), MailOutcome::BadArgument);
  EXPECT_EQ(Log().back(), std::string(text::kBadArgument) + "/opt/kx/MailSender");
  EXPECT_EQ(StoredCount(), 0);
}

TEST_F(MailerDeliveryTest, ShouldAbandonTheMessageWhenTheFileCannotBeRead) {
  StartPeer();
  // A folder opens for reading but every read fails.
  const std::string folder = dir() + "Ostrel_ErrorLog.zip";
  std::filesystem::create_directories(folder);
  // The reads fail inside the DATA body, so the session fails without sending the terminator and
  // the server stores nothing.
  EXPECT_EQ(Mail(folder, PeerSettings()), MailOutcome::SendFailed);
  EXPECT_EQ(Log().back(), text::kSendFailed);
  EXPECT_EQ(StoredCount(), 0);
}

}  // namespace
}  // namespace kx::mailer
