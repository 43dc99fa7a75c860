// Requests through the send path, synthesised answers, receipts in the day log and dispatch.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineTexts.h"
#include "support/EngineFixture.h"

namespace kx::engine::testing {
namespace {

using EngineMessagesTest = EngineFixture;

std::string Field(const std::string& text, const std::string& tag) {
  CTradeMsg m;
  // Copies at most 4095 bytes of the text into the message, so a longer text is read as cut short.
  // std::stoi parses the tag and throws on a tag that is not a number.
  std::memcpy(m.m_szText, text.data(), std::min<size_t>(text.size(), 4095));
  m.m_nTextLen = static_cast<uint32_t>(std::min<size_t>(text.size(), 4095));
  char v[512];
  // Any nonzero return from GetField gives "<missing>". Only one value comes back per tag, so a
  // repeated tag shows just one of its values.
  return m.GetField(std::stoi(tag), v, sizeof v) == 0 ? v : "<missing>";
}

TEST_F(EngineMessagesTest, ShouldAddIdentityAndNumberEveryRequest) {
  LogIn();
  // Three requests go out in this order, and sent[0..2] are checked in the same order.
  EXPECT_EQ(impl->Refresh(11400), 0);
  // With 1 as its first argument, Req12400 goes out as type 16500, as sent[1] shows; with 0, as
  // sent[2] shows, it keeps type 12400.
  EXPECT_EQ(impl->Req12400(1, "oldfund", "newfund"), 0);
  EXPECT_EQ(impl->Req12400(0, "old", "new"), 0);
  const auto sent = link->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "11400");
  EXPECT_EQ(Field(sent[0].second, "10049"), "20260309");
  // The fixture's login values are added to a request that named only its type.
  EXPECT_EQ(Field(sent[0].second, "10001"), "12345678");
  EXPECT_EQ(Field(sent[0].second, "10002"), "pw");
  // The fund-password change carries the old fund password in 10002, never the trading one.
  EXPECT_EQ(sent[1].first, "16500");
  EXPECT_EQ(Field(sent[1].second, "10002"), "oldfund");
  // The raw substring search catches a second 10002 field carrying the trading password, which
  // Field's single value could hide.
  EXPECT_EQ(sent[1].second.find("10002=pw"), std::string::npos);
  EXPECT_EQ(sent[2].first, "12400");
  EXPECT_EQ(Field(sent[2].second, "10094"), "new");
}

TEST_F(EngineMessagesTest, ShouldSendTheEmptyIdentityBeforeLogin) {
  link->state = 3;  // a link that is up although no login ran
  // With no login the two identity fields are still sent, present but empty.
  EXPECT_EQ(impl->Req18177(), 0);
  const auto sent = link->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "18177");
  // The whole body is compared, so any extra field added before login fails the test.
  EXPECT_EQ(sent[0].second, Soh("10001=|10002=|"));
}

TEST_F(EngineMessagesTest, ShouldQueryCombinedPositionsAfterEveryPositionQuery) {
  LogIn();
  EXPECT_EQ(impl->Refresh(11300), 0);
  EXPECT_EQ(impl->Refresh(11300), 0);
  // An unknown request type is refused with -1 and sends nothing, which keeps the total at four.
  EXPECT_EQ(impl->Refresh(12345), -1);
  const auto sent = link->Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].first, "11300");
  // The 10908 value changes from 1-0 to 2-0 between the two position queries. Each one is followed
  // by its own 18997 request.
  EXPECT_EQ(Field(sent[0].second, "10908"), "1-0");
  EXPECT_EQ(sent[1].first, "18997");
  EXPECT_EQ(Field(sent[1].second, "10908"), "OPILISTKX");
  EXPECT_EQ(Field(sent[2].second, "10908"), "2-0");
}

TEST_F(EngineMessagesTest, ShouldRefuseARequestWithAnOverlongOrInjectingValue) {
  LogIn();
  const std::string longText(5000, 'a');
  // A 5000-byte value is refused outright rather than sent cut short.
  EXPECT_EQ(impl->Req13300(longText.c_str(), "20260309", 0), -1);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows it.
  // Written as one string, "\x0110002" would be a single escape.
  EXPECT_EQ(impl->Req13300("2026\x01" "10002=x", "20260309", 0), -1);
  // Neither refused request reached the link, so the checks run before anything is sent.
  EXPECT_TRUE(link->Sent().empty());
}

TEST_F(EngineMessagesTest, ShouldAnswerOrdersAndWithdrawalsSentWithoutConnection) {
  // Not logged in: the link is down.
  auto order = impl->NewRequest(11700);
  order->AddField(10067, "L7");
  // -2 is the refusal when the link is down. The order still gets an answer, but only on the next
  // cycle.
  EXPECT_EQ(impl->SendRequest(std::move(order)), -2);
  auto withdraw = impl->NewRequest(11800);
  withdraw->AddField(10051, "O9");
  withdraw->AddField(10062, "X3");
  EXPECT_EQ(impl->SendRequest(std::move(withdraw)), -2);
  EXPECT_EQ(impl->Refresh(11200), -2);
  // Synthesised answers wait for a cycle. The funds query was also refused with -2 but gets no
  // answer, so exactly two messages arrive.
  impl->RunCycle();
  ASSERT_EQ(spi.messages.size(), 2u);
  EXPECT_EQ(spi.messages[0].type, 11750);
  EXPECT_EQ(Field(spi.messages[0].text, "10067"), "L7");
  // The failure answer echoes the order's 10067 value and carries -9999, the order-send-failed
  // text and N.
  EXPECT_EQ(Field(spi.messages[0].text, "10902"), "-9999");
  EXPECT_EQ(Field(spi.messages[0].text, "10903"), text::kOrderSendFailed);
  EXPECT_EQ(Field(spi.messages[0].text, "10901"), "N");
  EXPECT_EQ(spi.messages[1].type, 13750);
  // The withdrawal answer, type 13750, echoes both fields of the request.
  EXPECT_EQ(Field(spi.messages[1].text, "10051"), "O9");
  EXPECT_EQ(Field(spi.messages[1].text, "10062"), "X3");
  EXPECT_TRUE(link->Sent().empty());
}

TEST_F(EngineMessagesTest, ShouldDeliverEveryReceivedMessageWithItsHandlersResult) {
  LogIn();
  link->Queue(Soh("8=FIX.4.2|9=9|35=A|10901=Y|11002=1|10001=12345678|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=16550|10901=Y|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=16550|10901=N|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=11250|10901=Y|10029=0|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=99999|10=000|"));
  impl->RunCycle();
  ASSERT_EQ(spi.messages.size(), 5u);
  // The login answer arrives as 35=A and is delivered as 11050. The handler result is 1 for
  // 10901=Y and -1 for N. An unknown type such as 99999 is still delivered, with -1.
  const std::pair<int, int> expected[] = {{11050, 1}, {16550, 1}, {16550, -1}, {11250, 1}, {99999, -1}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(spi.messages[i].type, expected[i].first) << i;
    EXPECT_EQ(spi.messages[i].result, expected[i].second) << i;
  }
  // The login answer's 11002=1 sets the trade type.
  EXPECT_EQ(impl->TradeType(), 1);
  impl->RunCycle();  // the login's event is delivered one per cycle
  ASSERT_EQ(spi.eventKinds.size(), 1u);
  EXPECT_EQ(spi.eventKinds[0], 10);
  // The event text embeds the account from the login answer's 10001.
  EXPECT_EQ(spi.eventTexts[0], "\xd5\xcb\xba\xc5" "12345678\xb5\xc7\xc2\xbc\xb3\xc9\xb9\xa6");  // 账号…登录成功
}

TEST_F(EngineMessagesTest, ShouldPollTheLinkAtMostAHundredTimesPerCycle) {
  LogIn();
  for (int i = 0; i < 150; ++i) link->Queue(Soh("8=FIX.4.2|9=9|35=99999|10=000|"));
  auto injected = impl->NewRequest(11750);
  impl->PostInjected(std::move(injected));
  impl->RunCycle();
  // 150 messages are queued but only 100 are polled, so 50 stay behind after the first cycle.
  EXPECT_EQ(spi.MessageCount(), 101u);  // 100 polls, and the injected message besides
  impl->RunCycle();
  // The second cycle takes the remaining 50, so the cap delays queued messages and drops none of
  // them.
  EXPECT_EQ(spi.MessageCount(), 151u);
}

TEST_F(EngineMessagesTest, ShouldKeepPasswordsOutOfTheDayLog) {
  LogIn();
  link->Queue(Soh("8=FIX.4.2|9=9|35=A|10901=Y|10002=secretA|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=12450|10901=Y|10275=secretB|10094=secretC|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=11250|10901=Y|10002=secretD|10=000|"));
  impl->RunCycle();
  const auto lines = LogLines(kDailyLog);
  ASSERT_FALSE(lines.empty());
  // Each answer's type is still logged, so only the values are held back, not the lines.
  EXPECT_TRUE(AnyContains(lines, "MsgType[12450],MsgTypeStr[12450]"));
  // The login answer is logged as 11050 with its Y and an empty trade type, since it carries no
  // 11002.
  EXPECT_TRUE(AnyContains(lines, "[11050][Y][Tradetype:]"));
  for (const char* secret : {"secretA", "secretB", "secretC", "secretD"})
    EXPECT_FALSE(AnyContains(lines, secret)) << secret;
}

// The day log of a login and two answers, line by line, against the expected file (GBK).
TEST_F(EngineMessagesTest, ShouldWriteReceiptsAsTheGoldenDayLog) {
  LogIn();
  // A failed login answer and a 16550 answer, each carrying password-like fields.
  link->Queue(Soh("8=FIX.4.2|9=9|35=A|10901=N|10902=-10100|10903=\xb4\xed|10002=pw|10=000|"));
  link->Queue(Soh("8=FIX.4.2|9=9|35=16550|10901=Y|10002=a|10275=b|10094=c|10=000|"));
  impl->RunCycle();
  std::string got;
  for (const auto& l : LogLines(kDailyLog)) got += l + "\n";
  // The golden file is read in binary so its GBK bytes and line ends compare exactly. got adds
  // "\n" after every line, so the file must end with one.
  std::ifstream f(std::string(KX_ENGINE_GOLDEN) + "/receipts.log", std::ios::binary);
  ASSERT_TRUE(f);
  const std::string want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
}

TEST_F(EngineMessagesTest, ShouldReportNoConnectionAsASynthesisedLoginAnswer) {
  link->loginResult = -2;
  EXPECT_EQ(impl->Login(MakeLogin()), -2);
  // This answer is delivered inside Login itself; no cycle is run.
  ASSERT_EQ(spi.messages.size(), 1u);
  EXPECT_EQ(spi.messages[0].type, 11050);
  EXPECT_EQ(spi.messages[0].result, -1);
  // The answer carries the link's -2, the no-connection text, and the account from the login
  // request.
  EXPECT_EQ(Field(spi.messages[0].text, "10902"), "-2");
  EXPECT_EQ(Field(spi.messages[0].text, "10903"), text::kNoConnection);
  EXPECT_EQ(Field(spi.messages[0].text, "10001"), "12345678");
  // A failed login leaves the login state at 0.
  EXPECT_EQ(impl->LoginState(), 0);
}

TEST_F(EngineMessagesTest, ShouldDeliverNothingOnceReleasing) {
  impl->SetReleasing();
  link->loginResult = -2;
  // Login fails here as in the test above, yet once releasing even its synthesised answer is
  // withheld.
  impl->Login(MakeLogin());
  impl->PostNotify(1);
  impl->RunCycle();
  EXPECT_TRUE(spi.messages.empty());
  EXPECT_TRUE(spi.notifies.empty());
}

}  // namespace
}  // namespace kx::engine::testing
