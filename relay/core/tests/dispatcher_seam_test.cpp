// The dispatcher's seam, in-process on a clock the test moves: the stand-in dispatcher behind
// the same interface the socket side gives it, and the rules the interface itself promises
// (stale references, whole-or-nothing sequences, one end notice per connection).
#include <gtest/gtest.h>

#include "relay/RelayTexts.h"
#include "relay/RequestDispatcher.h"
#include "relay/testing/ClientHarness.h"

using namespace kx::relay;
using kx::relay::testing::ClientHarness;

namespace {

// SetUp gives the hub its stub dispatcher. stub_ is declared after hub_, so it is built from a hub
// that already exists.
class DispatcherSeamTest : public ::testing::Test {
 protected:
  void SetUp() override { hub_.SetDispatcher(&stub_); }
  // A fresh connection that delivers a login "A" with account, password and tag 10444 "2", which
  // the first test reads back as permission 2. The delivery must be accepted.
  ClientRef LoggedIn(const std::string& account) {
    ClientRef c = hub_.Connect();
    EXPECT_TRUE(hub_.Deliver(c, "A", {{"10001", account}, {"10002", "pw"}, {"10444", "2"}}));
    return c;
  }
  // A finished 11250 reply carrying id in tag 10908, stamped with the hub's clock, so each reply
  // can be told apart once sent.
  kx::fix::FixPacket Reply(const std::string& id) {
    kx::fix::FixPacket p;
    kx::fix::BeginReply(p, "11250", true, "u1", "OK", "0", hub_.Now());
    kx::fix::AddField(p, "10908", id);
    kx::fix::FinishMessage(p);
    return p;
  }
  ClientHarness hub_;
  StubDispatcher stub_{hub_};
};

// The login answer says "Y" in 10901 and is addressed to the account in 56. A test request is then
// answered by a heartbeat that echoes its 112.
TEST_F(DispatcherSeamTest, ShouldLogInAndAnswerThroughTheLinkOnly) {
  ClientRef c = LoggedIn("u1");
  EXPECT_EQ(hub_.State(c), kLoggedIn);
  EXPECT_EQ(hub_.Name(c), "u1");
  EXPECT_EQ(hub_.Permission(c), 2);
  auto sent = hub_.TakeSent(c);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), "A");
  EXPECT_EQ(sent[0].Get("10901"), "Y");
  EXPECT_EQ(sent[0].Get("56"), "u1");
  ASSERT_TRUE(hub_.Deliver(c, "1", {{"112", "t7"}}));
  sent = hub_.TakeSent(c);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), "0");
  EXPECT_EQ(sent[0].Get("112"), "t7");
}

// Each case gets its own hub and stub, so one case's ended session or log lines cannot satisfy the
// next case. Only the return of the last Deliver is checked.
TEST_F(DispatcherSeamTest, ShouldApplyTheSessionRulesBeforeTheDispatcher) {
  struct Case {
    const char* name;
    std::vector<std::string> types;  // delivered in order; the last one decides
    bool accepted;
    const char* log;
  } cases[] = {
      {"heartbeat before login", {"0"}, true, nullptr},
      {"request before login", {"11200"}, false, text::kNotLoggedIn},
      {"second login", {"A", "A"}, false, text::kAlreadyLoggedIn},
  };
  for (const auto& k : cases) {
    ClientHarness hub;
    StubDispatcher stub(hub);
    hub.SetDispatcher(&stub);
    ClientRef c = hub.Connect();
    bool last = false;
    for (const auto& t : k.types) last = hub.Deliver(c, t, {{"10001", "u1"}});
    EXPECT_EQ(last, k.accepted) << k.name;
    // A refused message must end the connection and send exactly one end notice; an accepted one
    // sends none.
    EXPECT_EQ(hub.State(c) == kDisconnecting, !k.accepted) << k.name;
    if (k.log) {
      EXPECT_TRUE(hub.LogHas(k.log)) << k.name;
    }
    EXPECT_EQ(hub.EndedCalls(c), k.accepted ? 0 : 1) << k.name;
  }
}

// After logout, the later Disconnect and End on the same reference must not send a second end
// notice.
TEST_F(DispatcherSeamTest, ShouldEndOnLogoutAndTellTheDispatcherOnce) {
  ClientRef c = LoggedIn("u1");
  ASSERT_TRUE(hub_.Deliver(c, "5"));
  EXPECT_EQ(hub_.State(c), kDisconnecting);
  EXPECT_EQ(hub_.EndedCalls(c), 1);
  EXPECT_TRUE(hub_.LogHas(text::kLoggedClientGone));
  hub_.Disconnect(c);  // the socket closing afterwards is the same ending
  hub_.End(c, EndMode::Now);
  EXPECT_EQ(hub_.EndedCalls(c), 1);
}

// The second login reuses the freed slot under a new connection number. The stale reference must
// neither queue an answer nor end the new client.
TEST_F(DispatcherSeamTest, ShouldNeverGiveALateAnswerToTheNextClientInTheSlot) {
  ClientRef first = LoggedIn("u1");
  hub_.Disconnect(first);
  ClientRef second = LoggedIn("u1");  // same slot, same account name
  ASSERT_EQ(second.slot, first.slot);
  ASSERT_NE(second.connection, first.connection);
  // Drains the second client's login answer, so the emptiness check later sees only what the stale
  // reference might cause.
  hub_.TakeSent(second);
  EXPECT_FALSE(hub_.Send(first, Reply("late")));
  hub_.End(first, EndMode::Now);
  EXPECT_TRUE(hub_.TakeSent(second).empty());
  EXPECT_EQ(hub_.State(second), kLoggedIn);
}

// After End with AfterAnswers the client still takes answers. It changes state exactly 3000 ms
// later: at 2999 it is still kDelayedClose, one more ms makes it kDisconnecting.
TEST_F(DispatcherSeamTest, ShouldCloseADelayedClientThreeSecondsLaterWithItsAnswers) {
  ClientRef c = LoggedIn("u1");
  hub_.TakeSent(c);
  hub_.End(c, EndMode::AfterAnswers);
  EXPECT_TRUE(hub_.Send(c, Reply("last")));
  hub_.Advance(2999);
  EXPECT_EQ(hub_.State(c), kDelayedClose);
  hub_.Advance(1);
  EXPECT_EQ(hub_.State(c), kDisconnecting);
  EXPECT_EQ(hub_.EndedCalls(c), 1);
}

// The unfinished packet sits in the middle: the call fails and nothing is queued, not even a,
// which comes before it.
TEST_F(DispatcherSeamTest, ShouldQueueASequenceWholeOrNotAtAll) {
  ClientRef c = LoggedIn("u1");
  hub_.TakeSent(c);
  kx::fix::FixPacket a = Reply("1"), b = Reply("2"), broken;
  kx::fix::BeginMessage(broken, "11250", "0003", "u1", hub_.Now());  // never finished
  const kx::fix::FixPacket* bad[] = {&a, &broken, &b};
  EXPECT_FALSE(hub_.SendSequence(c, bad, 3));
  EXPECT_TRUE(hub_.TakeSent(c).empty());
  const kx::fix::FixPacket* good[] = {&a, &b};
  EXPECT_TRUE(hub_.SendSequence(c, good, 2));
  auto sent = hub_.TakeSent(c);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Get("10908"), "2");
}

}  // namespace
