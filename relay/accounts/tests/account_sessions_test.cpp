// One client session after another on the same accounts: what the previous session's links do
// late (their loss, a blocking login call returning, their last answers) must not reach the next
// session. Each case turns SendCycle, RecvPass and the dispatcher by hand in the order that
// used to break it.
#include <functional>
#include <string>

#include "AccountFixture.h"

namespace kx::relay::testing {
namespace {

class AccountSessions : public AccountFixture {
 public:
  void LogInC2() { Send(c2_, "A", "10001=a1|10002=p1|10444=1|"); }
  void EndC1() { relay_->OnClientEnded(c1_.ref(), {}); }
};

TEST_F(AccountSessions, ShouldKeepTheNextClientsLoginFreeOfThePreviousSessionsLinks) {
  struct Case {
    const char* name;
    std::function<void(AccountSessions&)> interleave;  // runs with c1 logged in
  };
  const Case cases[] = {
      {"the previous link's loss is handled after the next login began",
       [](AccountSessions& t) {
         t.EndC1();
         t.relay_->SendCycle(0);  // deletes the link: its loss waits for the answer thread
         t.LogInC2();
         t.relay_->RecvPass();
       }},
      {"the previous link's last push is handled after the next login began",
       [](AccountSessions& t) {
         t.links_.Live("a1")->inbox.push_back(LinkMessage("11950", "a1", "10051=o1|10064=T1|10059=1|"));
         t.EndC1();
         t.relay_->SendCycle(0);  // drains the push with the link
         t.LogInC2();
         t.relay_->RecvPass();
       }},
      {"a login call of the previous session returns after the next login began",
       [](AccountSessions& t) {
         // The previous client logged in again and left while the account's login call blocked;
         // its answer was taken while the account was marked for disconnection.
         t.EndC1();
         t.Pump();
         t.c1_.state = kConnected;
         FakeServer& s = t.links_.servers["a1"];
         s.answerLogin = false;
         s.duringLogin = [&t, calls = 0]() mutable {
           FakeServer& srv = t.links_.servers["a1"];
           if (calls++ > 0) {
             srv.answerLogin = true;
             return;
           }
           t.EndC1();
           t.links_.links.back()->inbox.push_back(LinkMessage("A", "a1", "10901=Y|10902=0|10903=OK|10001=a1|11002=0|10011=1|"));
           t.relay_->RecvPass();
           t.LogInC2();
         };
         t.Send(t.c1_, "A", "10001=a1|10002=p1|10444=1|");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c1_.state = kConnected;
    c2_.state = kConnected;
    Make(1);
    EXPECT_EQ(LogIn(c1_).Get("10901"), "Y");
    c.interleave(*this);
    Pump();
    const auto got = Take(c2_);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type(), "A") << "nothing reaches a client before its login answer";
    EXPECT_EQ(got[0].Get("10901"), "Y") << got[0].Get("10903");
    for (const Msg& m : got) EXPECT_NE(m.type(), "11950") << "an answer of the previous session";
    EXPECT_EQ(relay_->state().accounts[0]->state.load(), kAcctLoggedIn);
  }
}

}  // namespace
}  // namespace kx::relay::testing

namespace kx::relay::testing {
namespace {

TEST_F(AccountSessions, ShouldLetNoPushReachAClientBeforeItsLoginAnswer) {
  Make(2);
  links_.servers["a2"].answerLogin = false;  // a2's login is still awaited
  Send(c1_, "A", "10001=a1|10002=p1|10444=1|");
  Pump();
  ASSERT_TRUE(links_.Live("a1"));
  links_.Live("a1")->inbox.push_back(LinkMessage("11950", "a1", "10051=o1|10064=T1|10059=1|"));
  Pump();
  EXPECT_TRUE(Take(c1_).empty());
}

}  // namespace
}  // namespace kx::relay::testing
