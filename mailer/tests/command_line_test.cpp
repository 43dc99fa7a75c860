/*
 * Tests ParseCommandLine, which treats everything after the program name as one path argument with
 * an optional "|prefix". From the file name it derives the path, the texts shown, the subject and
 * the account. The cases cover which names are recognised, where the argument is cut, control
 * characters, and GBK two-byte characters whose trail byte looks like a separator. JoinCommandLine
 * rebuilds a line from argv.
 */
#include "mailer/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

#include "MailTexts.h"

namespace kx::mailer {
namespace {

// The subject expected for any file name that matches no known pattern.
const std::string kFault = std::string(text::kFileFault) + "1.3";

TEST(MailerCommandLineTest, ShouldRefuseALineWithoutAnArgument) {
  // A program name alone, one with a trailing blank, or a one-character argument is refused; the
  // next line shows that two characters are accepted.
  for (const char* line : {"", "MailSender", "C:\\KX\\MailSender.exe", "MailSender ", "MailSender x"}) {
    MailRequest r = ParseCommandLine(line);
    EXPECT_FALSE(r.argumentOk) << line;
    EXPECT_EQ(r.commandLine, line);
  }
  EXPECT_TRUE(ParseCommandLine("MailSender xy").argumentOk);
}

TEST(MailerCommandLineTest, ShouldChooseAccountAndSubjectFromTheFileName) {
  const struct {
    std::string line;
    std::string path;
    std::string subject;
    int account;
    bool note;
  } cases[] = {
      {"/opt/kx/MailSender /var/log/kx/Ostrel_ErrorLog.zip|Crash", "/var/log/kx/Ostrel_ErrorLog.zip", "Crash-Ostrel", 0,
       false},
      {"MailSender C:\\Log\\Ostrel_ErrorLog.zip|Crash", "C:\\Log\\Ostrel_ErrorLog.zip", "Crash-Ostrel", 0, false},
      {"MailSender /l/u1Vantic2_ErrorLog.zip", "/l/u1Vantic2_ErrorLog.zip", "u1Vantic2", 1, false},
      {"MailSender /l/OstrelVantic_ErrorLog.zip|P", "/l/OstrelVantic_ErrorLog.zip", "P-OstrelVantic", 1, false},
      {"MailSender /l/Other_ErrorLog.zip|Crash", "/l/Other_ErrorLog.zip", kFault, 0, true},
      {"MailSender /l/Ostrel.zip", "/l/Ostrel.zip", kFault, 0, true},
      // An empty prefix adds nothing but still cuts the path.
      {"MailSender /l/Ostrel_ErrorLog.zip|", "/l/Ostrel_ErrorLog.zip", "Ostrel", 0, false},
      // Only the last "|" cuts.
      {"MailSender /l/a|b/Ostrel_ErrorLog.zip|X", "/l/a|b/Ostrel_ErrorLog.zip", "X-Ostrel", 0, false},
      // A bare name is the argument's own name; the program's folder is never looked at.
      {"/opt/Ostrel_ErrorLog.zip/MailSender Vantic_ErrorLog.zip", "Vantic_ErrorLog.zip", "Vantic", 1, false},
      {"C:\\Ostrel_ErrorLog.zip\\MailSender.exe data.bin", "data.bin", kFault, 0, true},
      // Blanks belong to the argument.
      {"MailSender /l/my logs/Ostrel 1_ErrorLog.zip", "/l/my logs/Ostrel 1_ErrorLog.zip", "Ostrel 1", 0, false},
  };
  // As the cases expect, the subject is the file name without "_ErrorLog.zip", preceded by the
  // prefix and "-" when a prefix is given: "Ostrel_ErrorLog.zip|Crash" gives "Crash-Ostrel". A
  // name containing "Vantic" picks account 1. Any name that matches no pattern keeps account 0,
  // gets kFault and sets nameNote.
  for (const auto& c : cases) {
    MailRequest r = ParseCommandLine(c.line);
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(r.argumentOk);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.subject, c.subject);
    EXPECT_EQ(r.account, c.account);
    EXPECT_EQ(r.nameNote, c.note);
  }
}

TEST(MailerCommandLineTest, ShouldNoteTheLineAsCutAtTheBar) {
  MailRequest r = ParseCommandLine("MailSender /l/Other_ErrorLog.zip|Crash");
  // commandLineCut drops the bar and everything after it, while commandLine keeps the whole line.
  EXPECT_EQ(r.commandLineCut, "MailSender /l/Other_ErrorLog.zip");
  EXPECT_EQ(r.commandLine, "MailSender /l/Other_ErrorLog.zip|Crash");
}

TEST(MailerCommandLineTest, ShouldStripControlCharactersFromEverythingShown) {
  MailRequest r = ParseCommandLine("MailSender /l/Ostrel\r\nBcc: x_ErrorLog.zip|Cr\x01\x7f" "ash\r\nTo: y");
  // shownPath, subject and commandLine lose CR, LF and the other control bytes, so none of them
  // can carry a line break into what is shown.
  EXPECT_EQ(r.path, "/l/Ostrel\r\nBcc: x_ErrorLog.zip");  // the file is still opened by its real name
  EXPECT_EQ(r.shownPath, "/l/OstrelBcc: x_ErrorLog.zip");
  EXPECT_EQ(r.subject, "CrashTo: y-OstrelBcc: x");
  EXPECT_EQ(r.commandLine.find_first_of("\r\n\x01\x7f"), std::string::npos);
}

TEST(MailerCommandLineTest, ShouldNotTakeTheSecondByteOfAChineseCharacterForASeparator) {
  // "\xd7\x5c" and "\xb1\x7c" are single GBK characters whose second bytes are "\" and "|".
  MailRequest r = ParseCommandLine("MailSender C:\\Log\\\xd7\x5cOstrel_ErrorLog.zip|\xb1\x7c");
  // Walking by whole characters, the backslash byte inside the first pair is not a folder
  // separator, so the file name keeps it.
  EXPECT_EQ(r.fileName, "\xd7\x5cOstrel_ErrorLog.zip");
  EXPECT_EQ(r.subject, "\xb1\x7c-\xd7\x5cOstrel");
}

TEST(MailerCommandLineTest, ShouldWalkGbkPathsByWholeCharactersOnly) {
  // A lead byte (0x81-0xFE) pairs only with a trail byte 0x40-0xFE other than 0x7F; before any
  // other byte it stands alone and the next byte is read for itself.
  const struct {
    const char* what;
    std::string argument;
    std::string fileName;
    std::string subject;
    int account;
  } cases[] = {
      {"folder of two-byte characters", "/x/\xd6\xd0/Ostrel_ErrorLog.zip", "Ostrel_ErrorLog.zip", "Ostrel", 0},
      {"name of two-byte characters", "/x/\xd6\xd0Vantic\xce\xc4_ErrorLog.zip|\xb1\xa8",
       "\xd6\xd0Vantic\xce\xc4_ErrorLog.zip", "\xb1\xa8-\xd6\xd0Vantic\xce\xc4", 1},
      {"stray lead byte before a slash", "/x/\xad/Ostrel_ErrorLog.zip", "Ostrel_ErrorLog.zip", "Ostrel", 0},
      {"UTF-8 folder name", "/x/\xe4\xb8\xad/Ostrel_ErrorLog.zip", "Ostrel_ErrorLog.zip", "Ostrel", 0},
      {"stray lead byte before a backslash", "C:\\x\\\xd6\\Ostrel_ErrorLog.zip", "\xd6\\Ostrel_ErrorLog.zip",
       "\xd6\\Ostrel", 0},  // 0x5C is a trail byte: the pair is one character
      {"lead byte and bar are one character", "/x/Ostrel_ErrorLog.zip\xd6|P", "Ostrel_ErrorLog.zip\xd6|P", "Ostrel",
       0},
      {"stray lead byte before a bar", "/x/Ostrel_ErrorLog.zip\xd6\x20|P", "Ostrel_ErrorLog.zip\xd6 ", "P-Ostrel", 0},
      {"lead byte before DEL", "/x/\xd6\x7f/Ostrel_ErrorLog.zip", "Ostrel_ErrorLog.zip", "Ostrel", 0},
      {"lead byte at the very end", "/x/Vantic_ErrorLog.zip|C\xd6", "Vantic_ErrorLog.zip", "C\xd6-Vantic", 1},
      {"suffix inside a character is no suffix", "/x/Ostrel\x81_ErrorLog.zip", "Ostrel\x81_ErrorLog.zip", kFault, 0},
      {"word inside a character is no word", "/x/\x81Ostrel_ErrorLog.zip", "\x81Ostrel_ErrorLog.zip", kFault, 0},
  };
  // Traces from the cases: in "\xd6|P" the bar is a valid trail byte, so nothing is cut and the
  // subject has no prefix; with a blank in between, the lead byte stands alone and the bar cuts.
  // In "Ostrel\x81_ErrorLog.zip", 0x81 pairs with "_", so the suffix is not found and kFault
  // results.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailRequest r = ParseCommandLine("MailSender " + c.argument);
    ASSERT_TRUE(r.argumentOk);
    EXPECT_EQ(r.fileName, c.fileName);
    EXPECT_EQ(r.subject, c.subject);
    EXPECT_EQ(r.account, c.account);
  }
}

TEST(MailerCommandLineTest, ShouldCutALongSubjectOnACharacterBoundary) {
  std::string prefix;
  for (int i = 0; i < 70; ++i) prefix += "\xd6\xd0";  // 140 bytes of two-byte characters
  MailRequest r = ParseCommandLine("MailSender /l/Ostrel_ErrorLog.zip|" + prefix);
  // The limit of 126 bytes drops the "-Ostrel" part and lands between two characters, because 126
  // is even.
  EXPECT_EQ(r.subject.size(), 126u);
  EXPECT_EQ(r.subject, prefix.substr(0, 126));
}

TEST(MailerCommandLineTest, ShouldJoinArgumentsAsTheSystemWouldHandThemOver) {
  const char* argv[] = {"/opt/kx/MailSender", "/l/a b", "c"};
  // Arguments are joined with one blank each and no quoting, so "/l/a b" reads the same as two
  // arguments.
  EXPECT_EQ(JoinCommandLine(3, argv), "/opt/kx/MailSender /l/a b c");
  EXPECT_EQ(JoinCommandLine(1, argv), "/opt/kx/MailSender");
}

}  // namespace
}  // namespace kx::mailer
