#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "LinkTrace.h"
#include "sim/SimFrames.h"

namespace kx::link::testing {
namespace {

using kx::sim::Soh;

class LinkSessionTest : public LinkFixture {};

TEST_F(LinkSessionTest, ShouldLogInAndQueueTheLoginAnswer) {
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(link->State(), kStateLoggedIn);
  std::string a = Take();
  EXPECT_EQ(Tag(a, "35"), "A");
  EXPECT_EQ(Tag(a, "10901"), "Y");
  ASSERT_TRUE(server->WaitFor("10100", 1, 5000));
  kx::sim::SimMessage login = server->Received().front();
  EXPECT_EQ(login.Field("8"), "FIX.4.2");
  EXPECT_EQ(login.Field("49"), "u001");
  EXPECT_EQ(login.Field("56"), "0004");
  EXPECT_EQ(login.Field("34"), "1");
  EXPECT_EQ(login.Field("10001"), "u001");
  EXPECT_EQ(login.Field("108"), "30");
  EXPECT_FALSE(login.Field("10315").empty());
  EXPECT_EQ(login.Field("10359").size(), 17u);
}

TEST_F(LinkSessionTest, ShouldCarryMessagesBothWaysInOrder) {
  server->AddAnswer("11200", "11250", Soh("10901=Y|10902=0|10903=OK|10908=q1|"));
  server->AddAnswer("11200", "11250", Soh("10901=Y|10902=0|10903=OK|10908=q2|"));
  ASSERT_EQ(Login(), 0);
  Take();
  ASSERT_EQ(link->Send(Soh("10908=q|").c_str(), "11200"), 0);
  EXPECT_EQ(Tag(Take(), "10908"), "q1");
  EXPECT_EQ(Tag(Take(), "10908"), "q2");
  ASSERT_TRUE(server->WaitFor("11200", 1, 5000));
  EXPECT_EQ(server->Received().back().Field("34"), "2");
  EXPECT_EQ(server->BadFrames(), 0);
}

struct RefusalCase {
  const char* code;
  int expected;
};

class LoginRefusalTest : public LinkFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoginRefusalTest, ShouldReturnNegativeCodeCloseAndStillQueueTheAnswer) {
  server->SetLoginAnswer('N', GetParam().code, "bad");
  EXPECT_EQ(Login(), GetParam().expected);
  EXPECT_EQ(link->State(), kStateNotConnected);
  std::string a = Take();
  EXPECT_EQ(Tag(a, "10901"), "N");
}

INSTANTIATE_TEST_SUITE_P(Codes, LoginRefusalTest,
                         ::testing::Values(RefusalCase{"-8001", -8001}, RefusalCase{"0", kLoginRefused},
                                           RefusalCase{"-2", kLoginRefused}, RefusalCase{"17", kLoginRefused},
                                           RefusalCase{"", kLoginRefused}));

TEST_F(LinkSessionTest, ShouldTimeOutLoginOnTheClockCloseAndReturnNegative) {
  server->SetLoginSilent(true);
  int result = 1;
  std::atomic<bool> done{false};
  std::thread t([&] { result = Login(); done = true; });
  ASSERT_TRUE(server->WaitFor("10100", 1, 5000));
  int moved = AdvanceUntil(done);
  t.join();
  EXPECT_EQ(result, kLoginTimedOut);
  EXPECT_GE(moved, 11);  // never before whole seconds past the 10-second wait
  EXPECT_EQ(link->State(), kStateNotConnected);
}

TEST_F(LinkSessionTest, ShouldAcceptALoginAnswerTooLongToQueue) {
  // The answer decides the login whatever its size; only an answer below 4,096 bytes can be
  // queued for the caller.
  server->SetLoginAnswer('Y', "0", std::string(5000, 'x'));
  int result = 1;
  std::atomic<bool> done{false};
  std::thread t([&] { result = Login(); done = true; });
  EXPECT_TRUE(server->WaitFor("10100", 1, 5000));
  EXPECT_TRUE(Eventually([&] { return done.load(); }, 3000)) << "no answer seen";
  AdvanceUntil(done);  // ends a login that missed its answer
  t.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(link->State(), kStateLoggedIn);
  server->Push("11250", "10908=after\x01");
  EXPECT_EQ(Tag(Take(), "10908"), "after");
}

TEST_F(LinkSessionTest, ShouldIgnoreACloseForAnOlderConnection) {
  ASSERT_EQ(Login(), 0);
  uint64_t first = link->Generation();
  server->DropAll();
  ASSERT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));
  ASSERT_EQ(Login(), 0);
  uint64_t second = link->Generation();
  EXPECT_NE(first, second);
  // A thread that saw the first connection fail closes late: the new one stays up.
  EXPECT_FALSE(link->CloseConnection(first));
  EXPECT_EQ(link->State(), kStateLoggedIn);
  ASSERT_EQ(link->Send("10908=1\x01", "11300"), 0);
  EXPECT_TRUE(server->WaitFor("11300", 1, 5000));
  EXPECT_TRUE(link->CloseConnection(second));
  EXPECT_EQ(link->State(), kStateNotConnected);
}

TEST_F(LinkSessionTest, ShouldFailWithoutHostAndWhenNothingListens) {
  CConnectServerSocket fresh(clock);
  EXPECT_EQ(fresh.ConnectServer(LoginBody().c_str()), kLoginNoHost);
  server.reset();  // its port is now closed
  EXPECT_EQ(Login(), kLoginConnectFailed);
  EXPECT_EQ(link->State(), kStateNotConnected);
}

TEST_F(LinkSessionTest, ShouldFailWhenTheServerClosesBeforeTheHandshake) {
  server->SetHandshake(false);
  EXPECT_EQ(Login(), kLoginConnectFailed);
  EXPECT_EQ(link->State(), kStateNotConnected);
}

TEST_F(LinkSessionTest, ShouldNoticeADropKeepReceivedMessagesAndLogInAgain) {
  ASSERT_EQ(Login(), 0);
  server->Push("11250", Soh("10908=a|"));
  server->Push("11250", Soh("10908=b|"));
  ASSERT_TRUE(Eventually([&] { return link->QueuedReceived() == 3; }));
  server->DropAll();
  ASSERT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; }));
  EXPECT_EQ(Tag(Take(), "35"), "A");
  EXPECT_EQ(Tag(Take(), "10908"), "a");
  EXPECT_EQ(Tag(Take(), "10908"), "b");
  ASSERT_EQ(Login(), 0);
  ASSERT_EQ(link->Send(Soh("1=2|").c_str(), "11300"), 0);
  ASSERT_TRUE(server->WaitFor("11300", 1, 5000));
  // The counter runs on across reconnections: login 1, login 2, then this message.
  EXPECT_EQ(server->Received().back().Field("34"), "3");
}

TEST_F(LinkSessionTest, ShouldDeliverFramesThatDribbleInOneByteAtATime) {
  ASSERT_EQ(Login(), 0);
  Take();
  server->SetDripMs(1);
  server->Push("11250", Soh("10908=slow|10903=") + std::string(60, 'x') + "\x01");
  EXPECT_EQ(Tag(Take(), "10908"), "slow");
}

TEST_F(LinkSessionTest, ShouldSkipStrayBytesAndCutTwoFramesFromOneWrite) {
  ASSERT_EQ(Login(), 0);
  Take();
  std::string two = kx::sim::BuildServerFrame("11250", "0004", "u001", 7, Soh("10908=one|"), true) +
                    kx::sim::BuildServerFrame("11250", "0004", "u001", 8, Soh("10908=two|"), true);
  server->SendRaw("xyz" + two);
  std::string first = Take();
  EXPECT_EQ(first.substr(0, 5), "8=FIX");
  EXPECT_EQ(Tag(first, "10908"), "one");
  EXPECT_EQ(Tag(Take(), "10908"), "two");
  EXPECT_EQ(link->State(), kStateLoggedIn);
}

// Bytes whose frame boundary is lost close the link instead of stalling it.
TEST_F(LinkSessionTest, ShouldCloseWhenNoFrameBoundaryCanBeFound) {
  const std::string good = kx::sim::BuildServerFrame("11250", "0004", "u001", 7, Soh("10908=x|"), true);
  // One byte short: the trailer is not where the body length puts it.
  std::string badLen = good;
  size_t v = badLen.find("9=") + 2, e = badLen.find('\x01', v);
  badLen.replace(v, e - v, std::to_string(std::stoi(badLen.substr(v, e - v)) - 1));
  const std::string cases[] = {badLen, "8=FIX.4.2\x01" "7=12\x01",
                               "8=FIX.4.2\x01" "9=5000\x01" "35=0\x01" + std::string(5100, 'q')};
  for (const std::string& bytes : cases) {
    ASSERT_EQ(Login(), 0);
    server->SendRaw(bytes);
    EXPECT_TRUE(Eventually([&] { return link->State() == kStateNotConnected; })) << bytes.substr(0, 30);
  }
}

// Trace lines of every link, for tests that look at what a link reported.
std::mutex g_traceLock;
std::vector<std::string> g_traces;
void CollectTrace(const char*, const char* text) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_traces.emplace_back(text);
}
bool Traced(const std::string& part) {
  std::lock_guard<std::mutex> g(g_traceLock);
  for (const std::string& t : g_traces)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// The link does not enforce the checksum and skips stray bytes: both are traced, every frame
// with a boundary is delivered (a long type cut in the trace only), and the link stays up.
TEST_F(LinkSessionTest, ShouldTraceRecoverableStreamFaultsAndKeepTheLink) {
  {
    std::lock_guard<std::mutex> g(g_traceLock);
    g_traces.clear();
  }
  LinkSetTraceHook(CollectTrace);
  ASSERT_EQ(Login(), 0);
  Take();
  std::string badSum = kx::sim::BuildServerFrame("11250", "0004", "u001", 7, Soh("10908=sum|"), true);
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '9' ? '0' : '9';
  const std::string longType(40, '7');
  server->SendRaw(badSum + std::string(50, 'z') +
                  kx::sim::BuildServerFrame(longType, "0004", "u001", 8, Soh("10908=long|"), true) + "\x01\x01" +
                  kx::sim::BuildServerFrame("11250", "0004", "u001", 9, Soh("10908=last|"), true));
  std::string first = Take();
  EXPECT_EQ(Tag(first, "10908"), "sum");
  EXPECT_EQ(first.substr(first.size() - 8, 4), badSum.substr(badSum.size() - 8, 4));
  std::string second = Take();
  EXPECT_EQ(Tag(second, "35"), longType);
  EXPECT_EQ(Tag(second, "10908"), "long");
  EXPECT_EQ(Tag(Take(), "10908"), "last");
  EXPECT_EQ(link->State(), kStateLoggedIn);
  EXPECT_TRUE(Traced("bad checksum"));
  EXPECT_TRUE(Traced("skipped 50 stray bytes"));
  EXPECT_TRUE(Traced("skipped 2 stray bytes"));
  LinkSetTraceHook(nullptr);
}

// A well-formed frame of 4,096 bytes or more is not carried, but the link goes on.
TEST_F(LinkSessionTest, ShouldDropLongFramesAndKeepTheLink) {
  ASSERT_EQ(Login(), 0);
  Take();
  server->Push("11250", Soh("10908=big|10903=") + std::string(4200, 'x') + "\x01");
  server->Push("11250", Soh("10908=small|"));
  EXPECT_EQ(Tag(Take(), "10908"), "small");
  EXPECT_EQ(link->State(), kStateLoggedIn);
}

TEST_F(LinkSessionTest, ShouldSendPlainBodyWhenScrambleIsOff) {
  server.reset();
  kx::sim::TradeServer::Options o;
  o.scramble = false;
  StartServer(o);
  link->Init("127.0.0.1", server->port());
  link->Set("u001", "0004", 30, 0);
  ASSERT_EQ(Login(), 0);
  ASSERT_TRUE(server->WaitFor("10100", 1, 5000));
  EXPECT_EQ(server->BadFrames(), 0);
}

}  // namespace
}  // namespace kx::link::testing

namespace kx::link::testing {
namespace {

TEST(LinkSettingsTest, ShouldKeepOnlyThe31FirstBytesOfTheHost) {
  platform::ManualClock clock;
  CConnectServerSocket link(clock);
  link.Init(std::string(40, 'h').c_str(), 1);
  EXPECT_EQ(link.host(), std::string(31, 'h'));
}

}  // namespace
}  // namespace kx::link::testing

#include "PeerProcess.h"
#include "sim/ScriptedProxy.h"

namespace kx::link::testing {
namespace {

// A peer that is not an SSL server: the handshake fails, the link reports it and stays closed.
TEST_F(LinkSessionTest, ShouldFailLoginWhenThePeerDoesNotSpeakSsl) {
  kx::sim::ScriptedProxy notSsl;
  notSsl.Write("HTTP/1.0 400 Bad Request\r\n\r\n").Hang();
  ASSERT_TRUE(notSsl.Start());
  link->Init("127.0.0.1", notSsl.port());
  EXPECT_EQ(Login(), kLoginConnectFailed);
  EXPECT_EQ(link->State(), kStateNotConnected);
  EXPECT_EQ(notSsl.Connections(), 2);
}

// A real OpenSSL server that completes the handshake but never answers the login.
TEST_F(LinkSessionTest, ShouldTimeOutAgainstAnSslServerThatNeverAnswers) {
  if (!HaveProgram("/usr/bin/openssl")) GTEST_SKIP() << "openssl not installed";
  TempDir dir;
  std::string key = dir.path() + "/k.pem", cert = dir.path() + "/c.pem";
  ASSERT_EQ(std::system(("/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                         "-subj /CN=127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null").c_str()),
            0);
  uint16_t port = FreePort();
  PeerProcess sslServer;
  ASSERT_TRUE(sslServer.Start({"/usr/bin/openssl", "s_server", "-quiet", "-accept", std::to_string(port), "-cert", cert,
                               "-key", key},
                              port));
  link->Init("127.0.0.1", port);
  int result = 1;
  std::atomic<bool> done{false};
  std::thread t([&] { result = Login(LoginBody("u001", "10444=2\x01")); done = true; });
  // Handshake done and login sent: the link waits for its answer, 20 s for this login kind.
  ASSERT_TRUE(Eventually([&] { return link->sequence() >= 1; }));
  int moved = AdvanceUntil(done);
  t.join();
  EXPECT_EQ(result, kLoginTimedOut);
  EXPECT_GE(moved, 21);
  EXPECT_EQ(link->State(), kStateNotConnected);
}

}  // namespace
}  // namespace kx::link::testing

namespace kx::link::testing {
namespace {

// A server that stops reading makes writes back up: frames written at once, frames retried
// after a would-block and frames from the queue must all arrive whole and in order.
TEST_F(LinkSessionTest, ShouldKeepOrderAndIntegrityWhenWritesBackUp) {
  ASSERT_EQ(Login(), 0);
  server->SetReading(false);
  const std::string body = "10908=" + std::string(1000, 'b') + "\x01";
  size_t queued = 0;
  for (int i = 0; i < 20000; ++i) {
    int r = link->Send(body.c_str(), "11300");
    if (r == kSendQueueFull) break;
    ASSERT_EQ(r, 0);
    ++queued;
  }
  RecordProperty("frames_sent_while_blocked", static_cast<int>(queued));
  server->SetReading(true);
  ASSERT_TRUE(server->WaitFor("11300", queued, 30000)) << queued;
  EXPECT_EQ(server->BadFrames(), 0);
  long last = 0;
  for (const auto& m : server->Received()) {
    if (m.type != "11300") continue;
    long seq = std::stol(m.Field("34"));
    ASSERT_GT(seq, last);
    last = seq;
  }
  EXPECT_EQ(link->State(), kStateLoggedIn);
}

}  // namespace
}  // namespace kx::link::testing
