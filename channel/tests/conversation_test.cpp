// Conversations with the simulated quote server: opening, logins and their results, frames the
// terminal gets, history expansion, bad input, hang-up and retries.
#include <future>

#include "ChannelFixture.h"
#include "ChannelTexts.h"
#include "channel/FrameFormat.h"
#include "channel/LoginFrames.h"
#include "channel/LzwExpand.h"
#include "support/ExpandEncoders.h"

namespace kx::channel::testing {
namespace {

using sim::LoginAnswer;
using sim::QFrame;
using sim::QuoteServer;

class ConversationTest : public ChannelFixture {};

// Walks every frame the server recorded and overwrites out on each match, so the last frame whose
// second byte equals type wins. Frames shorter than two bytes have no type byte and are skipped.
// Returns an empty buffer when nothing matched.
Bytes LastFrameOfType(QuoteServer& s, uint8_t type) {
  Bytes out;
  for (const auto& f : s.Frames())
    if (f.bytes.size() > 1 && f.bytes[1] == type) out = f.bytes;
  return out;
}

TEST_F(ConversationTest, ShouldOpenBothConnectionsAndLogInWithExactLoginFrames) {
  // The text set here, before the channel opens, shows up as the client text in both login frames
  // and in the UserCheck_NEW log line checked at the end.
  net->SendForLogin("terminal-7");
  ASSERT_EQ(net->OpenChannel(), 1);
  EXPECT_EQ(net->CheckChannel(0), 1);
  EXPECT_STREQ(net->channelType(), "127.0.0.1:8100");
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("User", "PassWord", "6.1.008", 5, 77, 1, 3), 0);
  EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn);
  EXPECT_EQ(net->socket(kHist).State(), kStateLoggedIn);

  // Keeps the login frames in the order the server received them. Exactly two are expected, one
  // per connection.
  std::vector<Bytes> logins;
  for (const auto& f : server.Frames())
    if (f.bytes[1] == kTypeLoginNew) logins.push_back(f.bytes);
  ASSERT_EQ(logins.size(), 2u);
  NewLoginFields want;
  want.ad = true;
  // User and PassWord are passed in mixed case but are expected lowercased inside the frame.
  want.user = "user";
  want.password = "password";
  // The version text 6.1.008 is expected in the frame as the number 6010008.
  want.version = 6010008;
  want.firstNumber = 5;
  want.secondNumber = 77;
  want.clientText = "terminal-7";
  want.flag = 3;
  want.mark = 1;  // quotation first
  EXPECT_EQ(logins[0], BuildNewLogin(want));
  want.mark = 0;
  EXPECT_EQ(logins[1], BuildNewLogin(want));
  EXPECT_TRUE(LogHas("UserCheck_NEW::LocalTime:terminal-7"));
}

TEST_F(ConversationTest, ShouldMapEveryLoginAnswerToItsResult) {
  struct Case {
    const char* name;
    LoginAnswer answer;
    int result;
  };
  // A 230 reply of kind 0x4102 followed by a type 8 frame. The expected result 1 matches a plain
  // type 8 answer, so the login skips the reply of the other kind and reads on.
  LoginAnswer wrongKindThenRefused;
  wrongKindThenRefused.type = 230;
  wrongKindThenRefused.kind = 0x4102;
  wrongKindThenRefused.behind = {QFrame(8, {})};
  auto typed = [](uint8_t t) { LoginAnswer a; a.type = t; return a; };
  auto reply = [](uint16_t kind, int status) { LoginAnswer a; a.type = 230; a.kind = kind; a.status = status; return a; };
  // Each entry pairs an answer with its result. Types 7 and 20 succeed, 8 gives 1, 88 gives 2, 19
  // gives 4 and 73 gives 5. A 230 reply of kind 0x4101 or 0x4103 maps status 0 to 0, 1 to 1 and 2
  // to 3.
  std::vector<Case> cases = {
      {"7", typed(7), 0},        {"20", typed(20), 0},
      {"8", typed(8), 1},        {"88", typed(88), 2},
      {"19", typed(19), 4},      {"73", typed(73), 5},
      {"230 status 0", reply(0x4101, 0), 0},    {"230 kind 4103 status 0", reply(0x4103, 0), 0},
      {"230 status 1", reply(0x4101, 1), 1},    {"230 status 2", reply(0x4101, 2), 3},
      {"230 of another kind is ignored", wrongKindThenRefused, 1},
  };
  for (const auto& c : cases) {
    server.SetAnswer(1, c.answer);
    ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 0), 1) << c.name;
    int r = net->CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0);
    EXPECT_EQ(r, c.result) << c.name;
    // Every nonzero result leaves the connection open but not logged in, so a retry can reuse it.
    EXPECT_EQ(net->socket(kQuote).State(), r == 0 ? kStateLoggedIn : kStateConnected) << c.name;
  }
}

TEST_F(ConversationTest, ShouldLetTheOlderLoginFormIgnoreTheNewFormsAnswer) {
  // Builds a 230 reply with the given status and a bare frame of type then behind it. In the cases
  // below the result follows then and not the status, so the older login form skips the 230 reply.
  auto reply = [](int status, uint8_t then) {
    LoginAnswer a;
    a.type = 230;
    a.status = status;
    a.behind = {QFrame(then, {})};
    return a;
  };
  struct Case {
    const char* name;
    LoginAnswer answer;
    int result;
  } cases[] = {
      {"230 status 0, then refused", reply(0, 8), kLoginRefused},
      {"230 status 1, then accepted", reply(1, 20), kLoginOk},
      {"230 status 2, then answer 19", reply(2, 19), kLogin19},
  };
  for (const auto& c : cases) {
    server.SetAnswer(1, c.answer);  // the older form counts as a quotation login
    net->CloseChannel(0);
    ASSERT_EQ(net->OpenChannel(), 1) << c.name;
    EXPECT_EQ(net->CheckNameAndPWDWhenRetry(), c.result) << c.name;
    EXPECT_EQ(net->socket(kQuote).State(), c.result == kLoginOk ? kStateLoggedIn : kStateConnected) << c.name;
  }
  // None of the three older-form logins sends a frame of the new login type.
  EXPECT_EQ(server.Count(kTypeLoginNew), 0u);
}

TEST_F(ConversationTest, ShouldKeepTheReplyInformationAsEachLoginSays) {
  LoginAnswer a;
  a.type = 230;
  a.infoByte = 0x5A;
  server.SetAnswer(1, a);
  LoginAnswer h = a;
  h.infoByte = 0x6B;
  server.SetAnswer(0, h);  // history success: its information is not kept
  ASSERT_EQ(OpenAndLogIn(), 0);
  // The quotation answer's byte fills the reply buffer from index 0 through at least index 2299.
  // The history answer's 0x6B appears nowhere in it, and the status field reads 0.
  const char* info = net->replyInfo();
  EXPECT_EQ(static_cast<uint8_t>(info[0]), 0x5A);
  EXPECT_EQ(static_cast<uint8_t>(info[2299]), 0x5A);
  EXPECT_EQ(Le32(reinterpret_cast<const uint8_t*>(info) + kReplyStatusOffset), 0u);
}

TEST_F(ConversationTest, ShouldKeepTheHistoryReplyInformationOnlyWhenItsStatusIsOne) {
  LoginAnswer quote;
  quote.type = 230;
  quote.infoByte = 0x11;
  server.SetAnswer(1, quote);
  LoginAnswer refused = quote;
  refused.infoByte = 0x22;
  refused.status = 1;
  server.SetAnswer(0, refused);
  // The history answer has status 1, so OpenAndLogIn reports a refusal even though the quotation
  // login succeeded.
  ASSERT_EQ(OpenAndLogIn(), kLoginRefused) << "the history login is refused";
  const uint8_t* info = reinterpret_cast<const uint8_t*>(net->replyInfo());
  EXPECT_EQ(info[0], 0x22) << "a refused history login keeps its information";
  EXPECT_EQ(Le32(info + kReplyStatusOffset), 1u);
  EXPECT_EQ(net->socket(kHist).State(), kStateConnected);
}

TEST_F(ConversationTest, ShouldLeaveTheServerListAloneOnAHistoryLogin) {
  LoginAnswer hist;
  hist.servers = {"127.0.0.7"};
  server.SetAnswer(0, hist);
  ASSERT_EQ(OpenAndLogIn(), 0);
  EXPECT_EQ(Get("SERVERS", "Num"), "<none>");
  EXPECT_EQ(Get("SERVERS", "CEI_Addr01"), "<none>");
}

TEST_F(ConversationTest, ShouldWriteTheServerListAndReadItBackFromTheSameSection) {
  // ServerGroupTabNum 1 sends the list to section SERVERS01 instead of SERVERS.
  Set("SYSTEM", "ServerGroupTabNum", "1");
  LoginAnswer a;
  a.servers = {"127.0.0.9", "127.0.0.1", "bad=entry"};
  server.SetAnswer(1, a);
  ASSERT_EQ(OpenAndLogIn(), 0);
  // Of the three entries, bad=entry is rejected. The two addresses are stored under two-digit
  // indexes as the default server name, the index, a space and the address.
  EXPECT_EQ(Get("SERVERS01", "Num"), "2");
  EXPECT_EQ(Get("SERVERS01", "CEI_Addr01"), std::string(text::kServerNameDefault) + "01 127.0.0.9");
  EXPECT_EQ(Get("SERVERS01", "CEI_Addr02"), std::string(text::kServerNameDefault) + "02 127.0.0.1");
  EXPECT_EQ(Get("SERVERS01", "CEI_Addr03"), "<none>");

  // An index past the list takes its last entry, a negative one its first (nothing listens there).
  EXPECT_EQ(net->NewOpenChannel(5, 2), 1);
  EXPECT_EQ(net->socket(kQuote).serverAddress(), "127.0.0.1");
  EXPECT_EQ(net->NewOpenChannel(-3, 2), 0);

  // A list without a usable entry keeps what was there.
  a.servers = {"x\r\ny"};
  // The only entry contains CR LF and is unusable, so Num stays at 2 after a successful login.
  server.SetAnswer(1, a);
  ASSERT_EQ(net->NewOpenChannel(1, 0), 1);
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0), 0);
  EXPECT_EQ(Get("SERVERS01", "Num"), "2");
}

TEST_F(ConversationTest, ShouldGiveUpALoginAfterTenSecondsOnTheClock) {
  LoginAnswer silent;
  silent.type = 0;
  server.SetAnswer(1, silent);
  ASSERT_EQ(net->OpenChannel(), 1);
  auto login = std::async(std::launch::async, [&] { return net->CheckNameAndPWDExWhenLogOn("u", "p", "1.0.0", 0, 0, 0, 0); });
  // Waits until the login frame has reached the server, so the login is already waiting before the
  // fixture's clock moves.
  ASSERT_TRUE(server.WaitFor(kTypeLoginNew, 1, 3000));
  clock.Advance(9999);
  // Waits 300 ms of real time while the fixture's clock shows 9999 ms. The login still hangs,
  // which shows its limit is read from that clock and not from real time.
  EXPECT_EQ(login.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "not yet ten whole seconds";
  clock.Advance(1);
  ASSERT_EQ(login.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(login.get(), kLoginNoAnswer);
  EXPECT_EQ(net->socket(kQuote).State(), kStateConnected) << "a failed login leaves the connection open";
}

TEST_F(ConversationTest, ShouldAbortOnlyTheWaitsRunningWhenTheChannelIsClosed) {
  LoginAnswer silent;
  silent.type = 0;
  server.SetAnswer(1, silent);
  ASSERT_EQ(net->OpenChannel(), 1);
  auto login = std::async(std::launch::async, [&] { return net->CheckNameAndPWDExWhenLogOn("u", "p", "1.0.0", 0, 0, 0, 0); });
  ASSERT_TRUE(server.WaitFor(kTypeLoginNew, 1, 3000));
  // CloseChannel(1) closes only the history connection, yet it also ends the quotation login's
  // wait with kLoginNoAnswer.
  net->CloseChannel(1);  // closes the history connection; the quotation wait must end too
  ASSERT_EQ(login.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(login.get(), kLoginNoAnswer);
  EXPECT_EQ(net->socket(kQuote).State(), kStateConnected);
  // A later login is not refused by the earlier close.
  server.SetAnswer(1, LoginAnswer{});
  // The close aborted only the wait that was running, so a fresh open and login succeed
  // afterwards.
  ASSERT_EQ(net->NewOpenChannelEx("127.0.0.1", 1), 1);
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "1.0.0", 0, 0, 0, 0), 0);
}

TEST_F(ConversationTest, ShouldKeepFramesThatArriveBehindTheLoginAnswer) {
  LoginAnswer a;
  a.behind = {QFrame(50, {1, 2, 3}), QFrame(51, {})};
  server.SetAnswer(1, a);
  ASSERT_EQ(OpenAndLogIn(), 0);
  EXPECT_EQ(Next(kQuote), QFrame(50, {1, 2, 3}));
  EXPECT_EQ(Next(kQuote), QFrame(51, {}));
}

TEST_F(ConversationTest, ShouldSendFramesOnlyOnALoggedInConnectionAndOnlyOfASendableLength) {
  LoginAnswer silent;
  silent.type = 0;
  server.SetAnswer(1, silent);
  ASSERT_EQ(net->OpenChannel(), 1);
  Bytes f = QFrame(77, {1, 2});
  // A QFrame is 4 header bytes plus its data, so 6 covers the whole frame. The connection is open
  // but not logged in, so the send is refused and logged as SendAFrame State():2.
  EXPECT_EQ(net->SendFrame(kQuote, reinterpret_cast<const char*>(f.data()), 6), 0) << "state 2";
  server.SetAnswer(1, LoginAnswer{});
  ASSERT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "p", "1.0.0", 0, 0, 0, 0), 0);
  // A length of 0 and a length of 40000 are both refused with 0. Only the 6-byte frame is sent,
  // once on each connection.
  EXPECT_EQ(net->SendFrame(kQuote, reinterpret_cast<const char*>(f.data()), 0), 0);
  std::vector<char> big(40000, ':');
  EXPECT_EQ(net->SendFrame(kQuote, big.data(), 40000), 0) << "longer than a send may carry";
  EXPECT_EQ(net->SendFrame(kQuote, reinterpret_cast<const char*>(f.data()), 6), 1);
  EXPECT_EQ(net->SendFrame(kHist, reinterpret_cast<const char*>(f.data()), 6), 1);
  ASSERT_TRUE(server.WaitFor(77, 2, 3000));
  EXPECT_EQ(server.Count(77), 2u);
  EXPECT_TRUE(LogHas("SendAFrame State():2"));
  net->Ping();
  EXPECT_TRUE(server.WaitFor(0x56, 2, 3000));
}

TEST_F(ConversationTest, ShouldHandOutEveryHeaderKindAndTheFramesOfCarriers) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  Bytes inner = sim::QConcat({QFrame(1, {1}), sim::QFrameEx(2, 0, {2, 2}), QFrame(3, {})});
  Bytes records = kx::channel::testing::MakeQuoteRecords(40, 3);
  Bytes big = QFrame(60, records);
  Bytes compressed = kx::channel::testing::BlockEncode(big);
  Bytes longA = sim::QLongFrame(0xA3, 9, Bytes(100, 7));
  // The same stream is sent twice, the second time one byte per read, so the parser must put
  // frames together across reads. The stored carrier is opened into its three inner frames, the
  // long 0xA3 frame passes whole, and the compressed carrier comes out as big.
  for (bool slices : {false, true}) {
    server.SetOneByteSlices(slices);
    server.Send(1, sim::QConcat({QFrame(10, {1, 2}), sim::QStoredCarrier(inner), longA,
                                 sim::QCompressedCarrier(static_cast<uint16_t>(big.size()), compressed)}));
    EXPECT_EQ(Next(kQuote), QFrame(10, {1, 2}));
    EXPECT_EQ(Next(kQuote), QFrame(1, {1}));
    EXPECT_EQ(Next(kQuote), sim::QFrameEx(2, 0, {2, 2}));
    EXPECT_EQ(Next(kQuote), QFrame(3, {}));
    EXPECT_EQ(Next(kQuote), longA);
    EXPECT_EQ(Next(kQuote), big);
  }
}

TEST_F(ConversationTest, ShouldExpandCompressedHistoryFramesBehindTheirHeader) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  Bytes data = kx::channel::testing::MakeQuoteRecords(200, 5);
  // Keeps the test data itself below the size of the oversize stream built next.
  ASSERT_LT(data.size(), 32763u);
  Bytes lzw = kx::channel::testing::LzwEncode(data);
  Bytes corrupt = {'Q', 'M', 'C', '1', '5', 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes tooBig = kx::channel::testing::LzwEncode(Bytes(32764, 'a'));
  // The history connection expands 185 and 180 frames. A frame without the signature passes as
  // received, the corrupt 188 frame and the 32764-byte expansion are consumed, and the 186 frame
  // holding only QM passes.
  server.Send(0, sim::QConcat({QFrame(185, lzw), QFrame(185, {'r', 'a', 'w'}), QFrame(188, corrupt),
                               QFrame(180, tooBig), QFrame(186, {'Q', 'M'}), QFrame(180, lzw)}));
  Bytes got = Next(kHist);
  // An expanded frame is handed out as ':', the frame type, the expanded length as a 16-bit
  // little-endian value, and then the expanded bytes.
  ASSERT_EQ(got.size(), data.size() + 4);
  EXPECT_EQ(got[0], ':');
  EXPECT_EQ(got[1], 185);
  EXPECT_EQ(Le16(got.data() + 2), data.size());
  EXPECT_EQ(Bytes(got.begin() + 4, got.end()), data);
  EXPECT_EQ(Next(kHist), QFrame(185, {'r', 'a', 'w'})) << "no signature: handed out as received";
  // The corrupt and the oversize stream are consumed; a short frame without the signature passes.
  EXPECT_EQ(Next(kHist), QFrame(186, {'Q', 'M'}));
  got = Next(kHist);
  ASSERT_EQ(got.size(), data.size() + 4);
  EXPECT_EQ(got[1], 180);
  // The quotation connection hands the same frame out as received.
  server.Send(1, QFrame(185, lzw));
  EXPECT_EQ(Next(kQuote), QFrame(185, lzw));
}

TEST_F(ConversationTest, ShouldTellTheUserWhenTheExpanderHasNoMemory) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  // Every allocation in the expander now returns null.
  SetLzwAllocatorForTesting([](size_t) -> void* { return nullptr; }, [](void*) {});
  server.Send(0, sim::QConcat({QFrame(185, kx::channel::testing::LzwEncode({1, 2, 3})), QFrame(7, {})}));
  ::testing::internal::CaptureStderr();
  // Stderr is captured so the test can check what the user sees. The allocator is put back right
  // after, before the checks, because EXPECT failures do not stop the test.
  EXPECT_EQ(Next(kHist), QFrame(7, {})) << "the frame that could not be expanded is dropped";
  std::string shown = ::testing::internal::GetCapturedStderr();
  SetLzwAllocatorForTesting(nullptr, nullptr);
  EXPECT_NE(shown.find("Error: Not enough memory!"), std::string::npos) << "the user reads it, not only the log";
  EXPECT_TRUE(LogHas("Error: Not enough memory!"));
}

TEST_F(ConversationTest, ShouldDropWhatTheTerminalCannotTakeAndRecoverFromGarbage) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  // The first frame's 32764 data bytes plus the 4-byte header make 32768 bytes, which is dropped.
  // 32763 data bytes make 32767, which is delivered. The junk bytes and the header claiming 0xFFFF
  // bytes are passed over until frame 6.
  server.Send(1, sim::QConcat({QFrame(1, Bytes(32764, 1)), QFrame(2, Bytes(32763, 2)), Bytes{'g', 'a', 'r', 0xF9, 0x01},
                               Bytes{':', 3, 0xFF, 0xFF}, QFrame(6, {6})}));
  Bytes got = Next(kQuote);
  EXPECT_EQ(got.size(), 32767u) << "the largest frame the terminal takes";
  EXPECT_EQ(Next(kQuote), QFrame(6, {6}));
  EXPECT_TRUE(LogHas("32768 bytes dropped"));
  EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn);
}

TEST_F(ConversationTest, ShouldCloseQuotationAndHistoryOnHangUpAndRetryOnTheServersUsed) {
  ASSERT_EQ(OpenAndLogIn(), 0);
  sim::QuoteServer optionServer;
  ASSERT_TRUE(optionServer.Start());
  ASSERT_EQ(net->OpenOptionChannel("127.0.0.1", optionServer.port(), 0), 1);
  ASSERT_EQ(net->CheckOptionUser("Opt", "OptPw", "6.1.009", 1, 2, 0), 0);
  // The option login keeps its own lowercased user name and leaves the quotation credentials as
  // they were.
  EXPECT_EQ(net->quoteTexts().user, "user") << "the option login keeps the quote credentials";
  EXPECT_EQ(net->optionTexts().user, "opt");
  EXPECT_EQ(net->GetLatestInfo(), 1);
  EXPECT_EQ(Next(kOption), QFrame(0x0C, {1, 2, 3, 4}));
  net->PingOption();
  EXPECT_TRUE(optionServer.WaitFor(0x56, 1, 3000));

  // A type 9 frame on the option connection is not handed out. Instead it closes the quotation and
  // history connections, while the option connection stays open.
  optionServer.Send(1, QFrame(9, {}));
  Bytes none = Next(kOption, 300);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(Eventually([&] { return net->CheckChannel(1) == 0 && net->CheckChannel(2) == 0; }));
  EXPECT_EQ(net->CheckChannel(3), 1);
  EXPECT_TRUE(LogHas("FramesProc_Option"));

  size_t loginsBefore = server.Count(kTypeLoginNew);
  // Retry selector 0 reopens and logs in both connections. The frames carry the user name at
  // offset 10 and the version at offset 82, taken from the last full login and not from the
  // 6.2.000 passed here.
  EXPECT_EQ(net->CheckNameAndPWDExWhenRetry("6.2.000", 0, 0), 0);
  EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn);
  EXPECT_EQ(net->socket(kHist).State(), kStateLoggedIn);
  EXPECT_EQ(server.Count(kTypeLoginNew), loginsBefore + 2);
  Bytes last = LastFrameOfType(server, kTypeLoginNew);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&last[10])), "user");
  EXPECT_EQ(Le32(&last[82]), 6010008u) << "the version of the last full login";

  // A retry leaves a healthy logged-in connection alone and redoes only the one that dropped.
  net->CloseChannel(1);
  // The older-form retry sends one login of the old type, for the history connection only.
  EXPECT_EQ(net->CheckNameAndPWDWhenRetry(), 0);
  EXPECT_EQ(server.Count(kTypeLoginOld), 1u);
  EXPECT_EQ(net->socket(kQuote).State(), kStateLoggedIn);
  EXPECT_EQ(net->socket(kHist).State(), kStateLoggedIn);
}

TEST_F(ConversationTest, ShouldRetryOnlyTheConnectionsTheSelectorNames) {
  ASSERT_EQ(net->OpenChannel(), 1);
  struct Case {
    int selector;
    int quoteState, histState;
  } cases[] = {{1, kStateConnected, kStateLoggedIn}, {2, kStateLoggedIn, kStateLoggedIn}};
  // Selector 1 logs in only the history connection and selector 2 only the quotation connection.
  // The second round leaves history alone because it is already logged in.
  for (const auto& c : cases) {
    EXPECT_EQ(net->CheckNameAndPWDExWhenRetry("6.1.008", c.selector, 0), 0) << c.selector;
    EXPECT_EQ(net->socket(kQuote).State(), c.quoteState) << c.selector;
    EXPECT_EQ(net->socket(kHist).State(), c.histState) << c.selector;
  }
  EXPECT_EQ(server.Count(kTypeLoginNew), 2u) << "one login per connection, none for the one already logged in";
}

TEST_F(ConversationTest, ShouldDropASilentConnection) {
  // With a 300 ms idle limit and a server that sends nothing after the login, both connections
  // drop on their own. The log records an empty receive queue.
  net->SetIdleLimitMs(300);
  ASSERT_EQ(OpenAndLogIn(), 0);
  EXPECT_TRUE(Eventually([&] { return net->CheckChannel(2) == 0 && net->CheckChannel(1) == 0; }, 5000));
  EXPECT_TRUE(LogHas("m_RecvQueue.size:0 iRet:0"));
}

TEST_F(ConversationTest, ShouldAnswerTheServerCheckOnTheTestConnection) {
  sim::QuoteServer checkServer;
  ASSERT_TRUE(checkServer.Start());
  ASSERT_EQ(net->NewOpenTestChannel("127.0.0.1", checkServer.port()), 1);
  EXPECT_EQ(net->TestApply(), 1);
  EXPECT_EQ(net->ReceiveTestInfo(), 1);
  // The extended check echoes its value back, and ReceiveTestInfoEx writes it into the first 4
  // bytes of the record. A null record makes it return 0.
  EXPECT_EQ(net->TestApplyEx(0x12345678), 1);
  uint8_t record[8] = {};
  EXPECT_EQ(net->ReceiveTestInfoEx(record), 1);
  EXPECT_EQ(Le32(record), 0x12345678u);
  EXPECT_EQ(net->ReceiveTestInfoEx(nullptr), 0);
  checkServer.SetSilent(true);
  EXPECT_EQ(net->TestApply(), 1);
  auto wait = std::async(std::launch::async, [&] { return net->ReceiveTestInfo(); });
  // The 100 ms real sleep lets the receive start waiting before the fixture's clock jumps the 5000
  // ms after which it gives up with 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  clock.Advance(5000);
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(wait.get(), 0);
  net->CloseTestChannel(-1);
  // Once the test connection is closed, a check request can no longer be sent.
  EXPECT_EQ(net->TestApply(), 0);
}

TEST_F(ConversationTest, ShouldGiveUpTheExtendedServerCheckAfterThreeSecondsOnTheClock) {
  sim::QuoteServer checkServer;
  ASSERT_TRUE(checkServer.Start());
  checkServer.SetSilent(true);
  ASSERT_EQ(net->NewOpenTestChannel("127.0.0.1", checkServer.port()), 1);
  uint8_t record[8] = {};
  auto wait = std::async(std::launch::async, [&] { return net->ReceiveTestInfoEx(record); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  clock.Advance(2999);
  // The extended receive has a 3000 ms limit on the fixture's clock. At 2999 ms it is still
  // waiting, and at 3000 ms it returns 0.
  EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "not yet three seconds";
  clock.Advance(1);
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(wait.get(), 0);
}

TEST_F(ConversationTest, ShouldNeverWritePasswordsToTheLog) {
  Set("SYSTEM", "Proxy", "1");
  // Port 1 has nothing listening, so the open fails. It still logs the proxy settings, with the
  // password masked as ProxyPass:******.
  Set("SYSTEM", "ProxyPort", "1");  // nothing listens: the opening fails after logging the settings
  Set("SYSTEM", "ProxyAuthPass", "ProxySecret1");
  EXPECT_EQ(net->OpenChannel(), 0);
  Set("SYSTEM", "Proxy", "0");
  LoginAnswer refused;
  refused.type = 8;
  server.SetAnswer(1, refused);
  ASSERT_EQ(net->OpenChannel(), 1);
  // The two passwords are searched for in lowercase, since logins lowercase their credentials. A
  // failed login logs gPassWord:****** in their place.
  EXPECT_EQ(net->CheckNameAndPWDExWhenLogOn("u", "Sekret99", "1.0.0", 0, 0, 0, 0), 1);
  EXPECT_EQ(net->CheckOptionUser("u", "OptSekret", "1.0.0", 0, 0, 0), 3);
  std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  bool sawProxy = false, sawFailure = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("ProxySecret1"), std::string::npos) << l;
    EXPECT_EQ(l.find("sekret99"), std::string::npos) << l;
    EXPECT_EQ(l.find("optsekret"), std::string::npos) << l;
    sawProxy |= l.find("ProxyPass:******") != std::string::npos;
    sawFailure |= l.find("gPassWord:******") != std::string::npos;
  }
  EXPECT_TRUE(sawProxy);
  EXPECT_TRUE(sawFailure);
}

// Records calls to the clock setter in static fields, because SetClockSetter takes plain function
// pointers that cannot capture anything. Set always reports success, and Synced returns whatever
// the test stores in synced.
struct ClockCalls {
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int64_t> seconds{0};
  static inline std::atomic<int> millis{0};
  static inline std::atomic<bool> synced{false};
  static bool Set(int64_t s, int ms) {
    ++calls;
    seconds = s;
    millis = ms;
    return true;
  }
  static bool Synced() { return synced.load(); }
};

TEST_F(ConversationTest, ShouldSetTheClockFromTheServerOnlyWhenAskedAndSafe) {
  ClockCalls::calls = 0;
  net->SetClockSetter(&ClockCalls::Set, &ClockCalls::Synced);
  ASSERT_EQ(OpenAndLogIn(), 0);
  // Builds a type 4 frame that holds a time in seconds as a 32-bit little-endian value.
  auto clockFrame = [](uint32_t s) {
    Bytes d(4);
    PutLe32(d.data(), s);
    return QFrame(4, d);
  };
  const uint32_t sane = 1780000000;
  struct Case {
    const char* name;
    const char* enabled;
    bool synced;
    Bytes frame;
    int calls;
  } cases[] = {
      {"off by default", "0", false, clockFrame(sane), 0},
      {"enabled", "1", false, clockFrame(sane), 1},
      {"kept by a time service", "1", true, clockFrame(sane), 0},
      {"impossible time", "1", false, clockFrame(5), 0},
      {"too short to hold a time", "1", false, QFrame(4, {1, 2}), 0},
  };
  for (const auto& c : cases) {
    Set("SYSTEM", "SetClockFromServer", c.enabled);
    ClockCalls::synced = c.synced;
    ClockCalls::calls = 0;
    server.Send(1, sim::QConcat({c.frame, QFrame(5, {})}));
    EXPECT_EQ(Next(kQuote), QFrame(5, {})) << c.name << ": the clock frame is consumed";
    EXPECT_EQ(ClockCalls::calls.load(), c.calls) << c.name;
    if (c.calls) {
      EXPECT_EQ(ClockCalls::seconds.load(), sane);
      // The setter always receives 500 for the milliseconds.
      EXPECT_EQ(ClockCalls::millis.load(), 500);
    }
  }
  EXPECT_TRUE(LogHas("server time 1780000000, offset"));

  // The option connection consumes a clock frame and never sets the clock from it.
  sim::QuoteServer optionServer;
  ASSERT_TRUE(optionServer.Start());
  ASSERT_EQ(net->OpenOptionChannel("127.0.0.1", optionServer.port(), 0), 1);
  ASSERT_EQ(net->CheckOptionUser("u", "p", "6.1.008", 0, 0, 0), 0);
  Set("SYSTEM", "SetClockFromServer", "1");
  ClockCalls::synced = false;
  ClockCalls::calls = 0;
  optionServer.Send(1, sim::QConcat({clockFrame(sane), QFrame(5, {})}));
  EXPECT_EQ(Next(kOption), QFrame(5, {})) << "the clock frame is consumed";
  EXPECT_EQ(ClockCalls::calls.load(), 0);
}

TEST_F(ConversationTest, ShouldReleaseEveryConnectionInBoundedTime) {
  // Opens the option connection as well, so that ReleaseAll has to stop three connections within 5
  // seconds and the servers see every connection end.
  ASSERT_EQ(OpenAndLogIn(), 0);
  sim::QuoteServer optionServer;
  ASSERT_TRUE(optionServer.Start());
  ASSERT_EQ(net->OpenOptionChannel("127.0.0.1", optionServer.port(), 0), 1);
  auto start = std::chrono::steady_clock::now();
  net->ReleaseAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(net->socket(kQuote).threadsRunning());
  EXPECT_EQ(net->CheckChannel(3), 0);
  EXPECT_TRUE(Eventually([&] { return server.Connections() == 0 && optionServer.Connections() == 0; }));
  // A connection can be opened again after its threads were released.
  EXPECT_EQ(OpenAndLogIn(), 0);
}

}  // namespace
}  // namespace kx::channel::testing
