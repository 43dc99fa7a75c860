/*
 * Tests how CTradeMsg reads, builds and rewrites tag=value texts: GetField reads fields from
 * m_szText, AddField appends checked fields, and Frame adds the header and checksum. GetErrorText,
 * GetErrorCode and MaskPasswords work on finished texts. Messages come either from AddField and
 * Frame or from WithText, which writes a text straight into the buffer. Soh turns each '|' of a
 * literal into the SOH separator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kxtrade/TradeMsg.h"
#include "support/FakeLink.h"

namespace kx::engine::testing {
namespace {

// Copies text into m_szText with a terminator and sets m_nTextLen, without AddField's checks, so
// text must fit the buffer together with its terminator.
std::unique_ptr<CTradeMsg> WithText(const std::string& text) {
  auto m = std::make_unique<CTradeMsg>();
  std::memcpy(m->m_szText, text.data(), text.size());
  m->m_szText[text.size()] = '\0';
  m->m_nTextLen = static_cast<uint32_t>(text.size());
  return m;
}

TEST(TradeMsgTest, ShouldFindFieldsAsTheyStandInTheText) {
  const auto m = WithText(Soh("8=FIX.4.2|9=40|35=11250|10001=u1|110002=x|10002=pw|10=123|"));
  char v[128];
  struct Case {
    int tag;
    int result;
    const char* value;
  } cases[] = {
      {8, 0, "FIX.4.2"}, {35, 0, "11250"}, {10001, 0, "u1"}, {10002, 0, "pw"},  // not the tail of 110002
      {110002, 0, "x"},  {10, 0, "123"},   {999, -1, ""},
  };
  for (const Case& c : cases) {
    // Filling v first shows that a miss overwrites the buffer rather than leaving it as it was.
    std::strcpy(v, "stale");
    EXPECT_EQ(m->GetField(c.tag, v), c.result) << c.tag;
    EXPECT_STREQ(v, c.value) << c.tag;  // a missing field always clears the buffer
  }
}

// Reads alternate between messages of the same length and a text changed in place: every read
// sees the text as it stands now, never an index kept from an earlier one.
TEST(TradeMsgTest, ShouldReadEachTextAsItStandsWhenReadsAlternate) {
  const auto a = WithText(Soh("35=11750|10051=S1|"));
  const auto b = WithText(Soh("35=16850|10051=S2|"));
  char v[32];
  struct Step {
    const CTradeMsg* m;
    int tag;
    const char* value;
  } steps[] = {{a.get(), 10051, "S1"}, {b.get(), 10051, "S2"}, {a.get(), 35, "11750"}, {b.get(), 35, "16850"}};
  for (const Step& s : steps) {
    ASSERT_EQ(s.m->GetField(s.tag, v, sizeof v), 0) << s.value;
    EXPECT_STREQ(v, s.value);
  }
  a->m_szText[16] = '9';  // "S1" becomes "S9", same length
  ASSERT_EQ(a->GetField(10051, v, sizeof v), 0);
  EXPECT_STREQ(v, "S9");
  a->m_szText[8] = 'x';  // the SOH after the type: one field "35=11750x10051=S9" is left
  EXPECT_EQ(a->GetField(10051, v, sizeof v), -1);
}

// Capacity counts the terminator, and a two-byte character is kept whole or dropped. With capacity
// 4 only three bytes fit, and "ab" plus one lead byte would split a character, so just "ab" is
// written. Capacity 5 takes the first character.
TEST(TradeMsgTest, ShouldCutValuesToTheCallersBufferWithoutSplittingACharacter) {
  // "ab" then two GBK characters (4 bytes).
  const auto m = WithText(Soh("10903=ab\xb4\xed\xce\xf3|"));
  struct Case {
    int capacity;
    const char* value;
  } cases[] = {{1, ""}, {3, "ab"}, {4, "ab"}, {5, "ab\xb4\xed"}, {6, "ab\xb4\xed"}, {7, "ab\xb4\xed\xce\xf3"}};
  for (const Case& c : cases) {
    char v[16];
    // The 'x' fill lets the check at v[capacity] catch any write beyond the capacity.
    std::memset(v, 'x', sizeof v);
    EXPECT_EQ(m->GetField(10903, v, c.capacity), 0) << c.capacity;
    EXPECT_STREQ(v, c.value) << c.capacity;
    EXPECT_EQ(v[c.capacity], 'x') << "wrote past the capacity " << c.capacity;
  }
}

// The last field has no closing SOH, so it counts as cut: reading it fails and clears the buffer,
// while the whole fields before it and the message type still read.
TEST(TradeMsgTest, ShouldKeepWholeFieldsOfATextCutInsideItsLastField) {
  const auto m = WithText(Soh("35=11050|10901=Y|10903=cut here"));
  char v[128];
  EXPECT_EQ(m->GetField(10901, v), 0);
  EXPECT_STREQ(v, "Y");
  EXPECT_EQ(m->GetField(10903, v), -1);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(m->GetMsgTypeNumber(), 11050);
}

// A 35 of "A" maps to 11050, a numeric 35 reads as its number, and a text without 35 gives -1.
TEST(TradeMsgTest, ShouldReadTheLogonAnswerTypeAsTheLoginAnswer) {
  EXPECT_EQ(WithText(Soh("8=FIX.4.2|9=5|35=A|10=000|"))->GetMsgTypeNumber(), 11050);
  EXPECT_EQ(WithText(Soh("8=FIX.4.2|9=5|35=12450|10=000|"))->GetMsgTypeNumber(), 12450);
  EXPECT_EQ(WithText(Soh("8=FIX.4.2|9=5|10=000|"))->GetMsgTypeNumber(), -1);
}

// A value holding SOH would add a 10002 field of its own, so it is refused just as a null value
// is. The text stays as it was and m_nBuildError becomes 1.
TEST(TradeMsgTest, ShouldRefuseFieldsThatWouldInjectTagsOrOverflowTheText) {
  CTradeMsg m;
  EXPECT_EQ(m.AddField(10035, "IF2001"), 0);
  const std::string before(m.m_szText, m.m_nTextLen);
  EXPECT_EQ(m.AddField(10035, "a\x01" "10002=stolen"), -1);
  EXPECT_EQ(m.AddField(10035, nullptr), -1);
  EXPECT_EQ(std::string(m.m_szText, m.m_nTextLen), before);
  EXPECT_EQ(m.m_nBuildError, 1);

  // The text takes fields up to 4,095 bytes and no further.
  CTradeMsg big;
  const std::string value(4095 - 7, 'v');  // "10035=" + value + SOH = 4,095 bytes
  EXPECT_EQ(big.AddField(10035, value.c_str()), 0);
  EXPECT_EQ(big.m_nTextLen, 4095u);
  EXPECT_EQ(big.m_nBuildError, 0);
  // A further "1=" and SOH would need 3 bytes beyond the 4,095 limit.
  EXPECT_EQ(big.AddField(1, ""), -1);
  CTradeMsg over;
  // One more value byte makes 4,096 bytes, and the refused first field leaves the text empty.
  EXPECT_EQ(over.AddField(10035, (value + "v").c_str()), -1);
  EXPECT_EQ(over.m_nTextLen, 0u);
}

// GetErrorText joins code 10902 and reason 10903 with fixed wording, and uses other fixed wording
// when the reason or both are absent. GetErrorCode reads 10902 and gives 0 without it.
TEST(TradeMsgTest, ShouldBuildTheErrorTextFromCodeAndReason) {
  char t[128];
  WithText(Soh("10901=N|10902=-9999|10903=\xb4\xed|"))->GetErrorText(t);
  EXPECT_STREQ(t, "\xb4\xed\xce\xf3\xc2\xeb:-9999:\xd4\xad\xd2\xf2:\xb4\xed");  // 错误码:-9999:原因:错
  WithText(Soh("10901=N|10902=12|"))->GetErrorText(t);
  EXPECT_STREQ(t, "\xb4\xed\xce\xf3\xc2\xeb:12:\xc3\xbb\xd3\xd0\xb4\xed\xce\xf3\xd4\xad\xd2\xf2!");
  WithText(Soh("10901=N|"))->GetErrorText(t);
  EXPECT_STREQ(t, "\xc3\xbb\xd3\xd0\xb4\xed\xce\xf3\xc2\xeb,\xc3\xbb\xd3\xd0\xb4\xed\xce\xf3\xcc\xe1\xca\xbe!");
  EXPECT_EQ(WithText(Soh("10902=-7|"))->GetErrorCode(), -7);
  EXPECT_EQ(WithText(Soh("10901=N|"))->GetErrorCode(), 0);
}

// The body length counts the bytes from after the 9= field's SOH up to "10=". The checksum is the
// byte sum of everything before "10=" modulo 256, written in three digits; a sum of 1,234 gives
// "210".
TEST(TradeMsgTest, ShouldFrameWithBodyLengthAndChecksumOverEveryByteBefore10) {
  CTradeMsg m;
  m.SetMsgType(11750);
  std::strcpy(m.m_szSenderID, "s");
  std::strcpy(m.m_szTargetID, "t");
  m.m_nSeqNum = 7;
  m.AddField(10901, "N");
  ASSERT_EQ(m.Frame(), 0);
  const std::string text(m.m_szText, m.m_nTextLen);
  ASSERT_EQ(text.substr(0, 5), Soh("8=|9="));
  const size_t bodyStart = text.find('\x01', 3) + 1;
  const size_t trailer = text.rfind("10=");
  EXPECT_EQ(static_cast<size_t>(m.m_nBodyLength), trailer - bodyStart);
  EXPECT_EQ(text.substr(5, text.find('\x01', 5) - 5), std::to_string(trailer - bodyStart));
  unsigned sum = 0;
  for (size_t i = 0; i < trailer; ++i) sum += static_cast<unsigned char>(text[i]);
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", sum % 256);
  EXPECT_EQ(text.substr(trailer), "10=" + std::string(digits) + "\x01");
  EXPECT_NE(text.find(Soh("|35=11750|49=s|56=t|34=7|52=")), std::string::npos);
  EXPECT_NE(text.find(Soh("|10901=N|10=")), std::string::npos);
  char v[128];
  EXPECT_EQ(m.GetField(10901, v), 0);
  EXPECT_STREQ(v, "N");
}

// Values of 10002, 10275 and 10094 are emptied at every occurrence, while 110002 and 10001 keep
// theirs.
TEST(TradeMsgTest, ShouldMaskEveryPasswordFieldWherePasswordsAreLogged) {
  const std::string text = Soh("10002=a|10001=u|10275=old|10094=new|110002=keep|10002=b|");
  char out[256];
  const int n = CTradeMsg::MaskPasswords(text.data(), static_cast<int>(text.size()), out, sizeof out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), Soh("10002=|10001=u|10275=|10094=|110002=keep|10002=|"));
  // A short buffer is filled and terminated, never overrun.
  char small[5];
  std::memset(small, 'x', sizeof small);
  // With capacity 4, three bytes fit beside the terminator, and the return counts those three.
  EXPECT_EQ(CTradeMsg::MaskPasswords(text.data(), static_cast<int>(text.size()), small, 4), 3);
  EXPECT_EQ(small[3], '\0');
  EXPECT_EQ(small[4], 'x');
}

}  // namespace
}  // namespace kx::engine::testing
