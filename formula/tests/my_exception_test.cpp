/*
 * Tests CMyException. It copies its message into a caller's buffer, cutting it to fit without
 * splitting a two-byte GBK character, and refuses null or empty buffers. It stores at most 1024
 * bytes of a message. ReportError hands the text to the message sink only when the show flag is
 * set, and Delete frees objects made by the New… factories while leaving stack objects alone.
 */
#include "formula/MyException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formula/FormulaTexts.h"
#include "formula/MessageSink.h"
#include "platform/Encoding.h"

namespace {

TEST(MyExceptionTest, ShouldGiveDefaultTextWhenMessageIsEmpty) {
  CMyException e;
  char buf[64];
  // A return of 1 means text was written. Refused buffers give 0.
  ASSERT_EQ(e.GetErrorMessage(buf, 64u), 1);
  EXPECT_STREQ(buf, formula::text::kDefaultError);
  EXPECT_EQ(std::string(buf), platform::Utf8ToGbk("出现异常！"));
  EXPECT_TRUE(e.Show());
}

TEST(MyExceptionTest, ShouldCutMessageToBufferWithoutSplittingCharacters) {
  struct Case {
    std::string text;
    unsigned size;
    std::string expect;
  };
  // The three two-byte characters are cut like this: size 4 leaves 3 bytes for text, and keeping 3
  // would split the second character, so only 2 are kept. Size 6 leaves 5 bytes, so 4 are kept.
  // Size 7 keeps all 6.
  const std::string gbk = platform::Utf8ToGbk("内存池");  // 6 bytes
  // "%s%n%x" must come back verbatim: the message is copied as text, not used as a format. Size 1
  // leaves room only for the terminator.
  std::vector<Case> cases = {
      {"abcdef", 4, "abc"}, {"abcdef", 7, "abcdef"}, {"abcdef", 1, ""}, {gbk, 4, gbk.substr(0, 2)},
      {gbk, 6, gbk.substr(0, 4)}, {gbk, 7, gbk}, {"%s%n%x", 16, "%s%n%x"},
  };
  for (const Case& c : cases) {
    CMyException e(c.text.c_str(), 0, true);
    // Each buffer is one byte longer than the size given and pre-filled with '#', so any write
    // past the size changes the last byte.
    std::vector<char> a(c.size + 1, '#'), b(c.size + 1, '#');
    ASSERT_EQ(e.GetErrorMessage(a.data(), c.size), 1);
    EXPECT_EQ(std::string(a.data()), c.expect) << c.text << " size " << c.size;
    EXPECT_EQ(a[c.size], '#') << "wrote past the buffer";
    // The int overload must stay inside the same bound. Here only the length limit is checked.
    ASSERT_EQ(e.GetErrorMessage(b.data(), static_cast<int>(c.size)), 1);
    EXPECT_LE(std::strlen(b.data()), c.size - 1);
    EXPECT_EQ(b[c.size], '#');
  }
}

TEST(MyExceptionTest, ShouldRefuseNullOrEmptyBuffers) {
  CMyException e("x", 0, true);
  char buf[4] = "zz";
  EXPECT_EQ(e.GetErrorMessage(nullptr, 10u), 0);
  EXPECT_EQ(e.GetErrorMessage(buf, 0u), 0);
  // Zero and negative int sizes are refused like the unsigned zero, and the buffer keeps its
  // contents.
  EXPECT_EQ(e.GetErrorMessage(buf, 0), 0);
  EXPECT_EQ(e.GetErrorMessage(buf, -5), 0);
  EXPECT_STREQ(buf, "zz");
}

TEST(MyExceptionTest, ShouldKeepAtMost1024BytesOfALongMessage) {
  std::string big(5000, 'q');
  // 5000 bytes are cut to the 1024 stored. The cause 3 is kept as given.
  CMyException e(big.c_str(), 3, false);
  EXPECT_EQ(std::strlen(e.Message()), 1024u);
  EXPECT_EQ(e.Cause(), 3);
}

TEST(MyExceptionTest, ShouldShowMessageOnlyWhenShowFlagIsSet) {
  std::vector<std::string> shown;
  auto old = formula::SetMessageSink([&](const std::string& t, const std::string& c, formula::MessageIcon) {
    shown.push_back(c + "|" + t);
  });
  // ReportError returns 0 either way. Only the message with the show flag reaches the sink, as
  // caption, "|", then text.
  EXPECT_EQ(CMyException("quiet", 0, false).ReportError(0), 0);
  EXPECT_EQ(CMyException("loud", 0, true).ReportError(0), 0);
  formula::SetMessageSink(old);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::string(formula::text::kErrorCaption) + "|loud");
}

TEST(MyExceptionTest, ShouldDeleteOnlyHeapObjects) {
  CMyException* e = CMyException::NewMyException("boom", 1, true);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Message(), "boom");
  e->Delete();  // ASan reports a leak or a double free if this is wrong
  CMyException* d = CMyException::NewDefMyException();
  ASSERT_NE(d, nullptr);
  d->Delete();
  CMyException local("stack", 0, true);
  // Delete on an object not made by the factories must leave its memory alone.
  local.Delete();  // must not free a stack object
}

}  // namespace
