// Client login against the configured accounts and the login of every account behind it.
#include "AccountFixture.h"
#include "platform/Encoding.h"

namespace kx::relay::testing {
namespace {

// Answers carry their texts in GBK, so the expected UTF-8 texts are converted before comparing.
std::string G(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

class AccountLogin : public AccountFixture {};

TEST_F(AccountLogin, ShouldLogEveryAccountInAndAnswerOnceAllHaveAnswered) {
  Make(3);
  // The third account's credentials are enough; every account is logged in.
  Send(c1_, "A", "10001=a3|10002=p3|10444=1|");
  // Dispatch alone gives no answer; the answer comes only once the accounts' logins have run in
  // Pump.
  EXPECT_TRUE(OfType(c1_, "A").empty()) << "no answer before the accounts have answered";
  Pump();
  auto a = OfType(c1_, "A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Get("10901"), "Y");
  EXPECT_EQ(a[0].Get("10001"), "a3");
  // The answer carries 41 in 11002, although every scripted server answered 11002=0.
  EXPECT_EQ(a[0].Get("11002"), "41");
  EXPECT_EQ(a[0].Get("10011"), "1");
  EXPECT_EQ(c1_.state.load(), kLoggedIn);
  for (const char* acct : {"a1", "a2", "a3"}) {
    FakeLink* l = links_.Live(acct);
    ASSERT_TRUE(l) << acct;
    // The index comes from the name's digit: "a3" gives '3' - '1' = 2.
    EXPECT_EQ(relay_->state().accounts[static_cast<size_t>(acct[1] - '1')]->state.load(), kAcctLoggedIn);
  }
  // Port and address of each account went to its own link.
  EXPECT_EQ(links_.Live("a2")->port, 18602);
  // A second client is refused while the first is logged in, and closed.
  Send(c2_, "A", "10001=a1|10002=p1|10444=1|");
  auto b = OfType(c2_, "A");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].Get("10901"), "N");
  EXPECT_EQ(b[0].Get("10903"), G("禁止重复登录"));
  // The refused client is closed after its answer, and the first client stays logged in.
  EXPECT_EQ(port_.closedDelayed.back(), &c2_);
  EXPECT_EQ(c1_.state.load(), kLoggedIn);
}

// An empty code marks a case that is expected to be accepted.
struct Refusal {
  const char* name;
  const char* request;   // client login fields
  int company;           // futures company code of every account
  const char* code;      // expected 10902, or "" for accepted
  const char* text;
};

TEST_F(AccountLogin, ShouldRefuseWithTheFirstReasonThatApplies) {
  const Refusal cases[] = {
      {"wrong password", "10001=a1|10002=bad|10444=1|", 8001, "-8001", "账号或密码错误！"},
      {"unknown account", "10001=zz|10002=p1|10444=1|", 8001, "-8001", "账号或密码错误！"},
      {"no permission tag", "10001=a1|10002=p1|", 8001, "-1", "没有CTA权限！"},
      {"empty permission", "10001=a1|10002=p1|10444=|", 8001, "-1", "没有CTA权限！"},
      {"real money without permission", "10001=a1|10002=p1|10444=2|", 8001, "-1",
       "没有实盘CTA权限，不能登录实盘账号！"},
      {"permission 2 and only company 999", "10001=a1|10002=p1|10444=2|", 999, "", ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Make(2);
    // The company code is changed on the relay's own copy of each account after Make.
    for (auto& a : relay_->state().accounts) a->cfg.futuresType = c.company;
    TestClient s;
    Send(s, "A", c.request);
    Pump();
    auto a = OfType(s, "A");
    ASSERT_EQ(a.size(), 1u);
    if (*c.code) {
      EXPECT_EQ(a[0].Get("10901"), "N");
      EXPECT_EQ(a[0].Get("10902"), c.code);
      EXPECT_EQ(a[0].Get("10903"), G(c.text));
      // An empty links vector means NewLink was never called for the refused client.
      EXPECT_EQ(links_.links.size(), 0u) << "no account is logged in for a refused client";
      EXPECT_EQ(s.state.load(), kDelayedClose);
    } else {
      EXPECT_EQ(a[0].Get("10901"), "Y");
    }
    // Ends the client as a session end would, before the next case resets everything.
    relay_->OnClientEnded(s.ref(), {});
  }
}

struct AccountFailure {
  const char* name;
  std::function<void(FakeServer&)> script;
};

TEST_F(AccountLogin, ShouldAnswerLoginFailedWhenAnyAccountFailsAndDeleteEveryLink) {
  const AccountFailure cases[] = {
      {"refused", [](FakeServer& s) { s.loginResult = 'N'; s.loginRc = -5; }},
      {"refusal lost, login call failed", [](FakeServer& s) { s.answerLogin = false; s.loginRc = -7001; }},
      {"connection failed", [](FakeServer& s) { s.answerLogin = false; s.loginRc = -2; }},
      {"wrong account answered, then no answer", [](FakeServer& s) { s.loginAnswer = "10001=other|11002=0|"; }},
  };
  for (const AccountFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Make(3);
    // Only a2 is scripted to fail; a1 and a3 accept by default.
    c.script(links_.servers["a2"]);
    TestClient s;
    Send(s, "A", "10001=a1|10002=p1|10444=1|");
    Pump();
    clock_.Advance(20000);  // past the account login time-out
    Pump();
    auto a = OfType(s, "A");
    // Exactly one answer must come, even when both the refusal and the time-out could each trigger
    // one.
    ASSERT_EQ(a.size(), 1u) << "exactly one answer";
    EXPECT_EQ(a[0].Get("10901"), "N");
    EXPECT_EQ(a[0].Get("10903"), G("登录失败"));
    EXPECT_EQ(s.state.load(), kDelayedClose);
    // The client's end logs every account out and deletes every link.
    relay_->OnClientEnded(s.ref(), {});
    Pump();
    EXPECT_EQ(links_.LiveCount(), 0u);
    for (auto& acct : relay_->state().accounts) EXPECT_EQ(acct->state.load(), kAcctNoLink);
  }
}

TEST_F(AccountLogin, ShouldAnswerAtOnceWhenNoAccountCanBeLoggedIn) {
  Make(2);
  // A company code below 1 leaves no account that can be logged in, so the answer comes inside
  // Send without any Pump and no link is made.
  for (auto& a : relay_->state().accounts) a->cfg.futuresType = 0;
  Send(c1_, "A", "10001=a1|10002=p1|10444=1|");
  auto a = OfType(c1_, "A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Get("10903"), G("登录失败"));
  EXPECT_TRUE(links_.links.empty());
}

TEST_F(AccountLogin, ShouldCompleteATypeThreeAccountOnlyAfterItsFollowUps) {
  Make(2);
  // The 11002=3 in a2's login answer holds back the client's answer until a2's follow-up steps are
  // done.
  links_.servers["a2"].loginAnswer = "10001=a2|11002=3|10011=1|";
  Send(c1_, "A", "10001=a1|10002=p1|10444=1|");
  for (int i = 0; i < AccountRelay::kThreads; ++i) relay_->SendCycle(i);
  relay_->RecvPass();
  EXPECT_TRUE(OfType(c1_, "A").empty()) << "the type 3 account has not completed";
  // The follow-up script is installed only after the login, so the login itself is not affected by
  // it.
  links_.servers["a2"].answer = [](const std::string& type, const Msg&) {
    std::vector<std::string> out;
    if (type == "18011") out.push_back(LinkMessage("18012", "a2", "10901=Y|10902=0|10903=OK|10001=a2|11002=3|10011=1|"));
    if (type == "18155") out.push_back(LinkMessage("18156", "a2", "10901=Y|10001=a2|10473=42|"));
    return out;
  };
  Pump();
  // The login went through the link's login call rather than its send call, so only the two
  // follow-up requests appear here, in the order 18011 then 18155.
  auto sent = links_.SentTo("a2");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type(), "18011");
  EXPECT_EQ(sent[0].Get("10002"), "p2");
  EXPECT_EQ(sent[1].type(), "18155");
  auto a = OfType(c1_, "A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Get("10901"), "Y");
  // The value is taken from the 10473 of the 18156 answer.
  EXPECT_EQ(relay_->state().accounts[1]->value10473, "42");
}

TEST_F(AccountLogin, ShouldRefuseLoginsTheRelayCannotServe) {
  struct Case { const char* name; const char* tradeType; const char* perm; const char* text; };
  const Case cases[] = {
      {"one account for many", "41", "1", "登录账号存在一带多账号，无法支持！"},
      {"real account without permission", "2", "2", "登录账号是实盘账号，您没有实盘CTA权限！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Make(2);
    for (auto& a : relay_->state().accounts) a->cfg.futuresType = 999;
    // Only a2's login answer differs: it carries the trade type of the case and 10317=0, while
    // every account has company code 999.
    links_.servers["a2"].loginAnswer = std::string("10001=a2|11002=") + c.tradeType + "|10317=0|";
    TestClient s;
    Send(s, "A", std::string("10001=a1|10002=p1|10444=") + c.perm + "|");
    Pump();
    auto a = OfType(s, "A");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Get("10903"), G(c.text));
    EXPECT_EQ(s.state.load(), kDelayedClose);
    relay_->OnClientEnded(s.ref(), {});
  }
}

TEST_F(AccountLogin, ShouldIgnoreASecondLoginAnswerAndAnInvalidCompanyCode) {
  Make(1);
  links_.servers["a1"].loginAnswer = "10001=a1|11002=0|10011=1|10551=0|";
  LogIn(c1_);
  // The 10551=0 in the login answer does not replace the configured code.
  EXPECT_EQ(relay_->state().accounts[0]->cfg.futuresType, 8001) << "a company code below 1 is not taken";
  // A second "A" on a link that is already logged in produces no client answer and leaves the
  // account's state unchanged.
  links_.Live("a1")->inbox.push_back(LinkMessage("A", "a1", "10901=Y|10902=0|10903=OK|10001=a1|11002=0|"));
  Pump();
  EXPECT_TRUE(OfType(c1_, "A").empty());
  EXPECT_EQ(relay_->state().accounts[0]->state.load(), kAcctLoggedIn);
}

TEST_F(AccountLogin, ShouldHonourAClientThatLeavesWhileALoginBlocks) {
  Make(2);
  // The client leaves while a2's login call is still blocking.
  links_.servers["a2"].duringLogin = [this] { relay_->OnClientEnded(c1_.ref(), {}); };
  Send(c1_, "A", "10001=a1|10002=p1|10444=1|");
  Pump();
  EXPECT_TRUE(OfType(c1_, "A").empty()) << "nobody to answer";
  EXPECT_EQ(links_.LiveCount(), 0u) << "the link made during the blocking login is deleted after it";
  EXPECT_EQ(relay_->state().accounts[1]->state.load(), kAcctNoLink);
}

TEST_F(AccountLogin, ShouldDeleteTheOldLinkBeforeMakingANewOne) {
  Make(1);
  LogIn(c1_);
  relay_->OnClientEnded(c1_.ref(), {});
  // The next login arrives before the send thread has run its supervision.
  TestClient s;
  Send(s, "A", "10001=a1|10002=p1|10444=1|");
  Pump();
  EXPECT_EQ(links_.LiveCount(), 1u);
  // One delete means the old link was removed before the new one was made, leaving exactly one
  // live link.
  EXPECT_EQ(links_.deletes, 1);
  EXPECT_EQ(OfType(s, "A").size(), 1u);
}

TEST_F(AccountLogin, ShouldTreatLogoutAsAFullDisconnect) {
  Make(1);
  LogIn(c1_);
  Send(c1_, "5", "");
  // The logout ends the client through End without the AfterAnswers mode; OnClientEnded is then
  // called by hand as the hub would.
  ASSERT_EQ(port_.ended.size(), 1u);
  relay_->OnClientEnded(c1_.ref(), {});  // what the session's end calls
  Pump();
  EXPECT_EQ(links_.LiveCount(), 0u);
}

}  // namespace
}  // namespace kx::relay::testing
