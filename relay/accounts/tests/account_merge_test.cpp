// Queries fanned out to every account under relay query numbers and merged into one answer
// sequence; orders routed to the one account the client names.
#include "AccountFixture.h"
#include "platform/Encoding.h"

namespace kx::relay::testing {
namespace {

// Converts a UTF-8 literal to GBK, so that expected texts match the relay's replies byte for byte.
// Every Chinese text these tests expect goes through it.
std::string G(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

class AccountMerge : public AccountFixture {
 protected:
  // Builds the relay with accounts named a1 to aN and sets each one to answer queries with the
  // given number of rows. Only then does it log client c1_ in.
  void LoggedInWith(int accounts, int rows) {
    Make(accounts);
    for (int i = 1; i <= accounts; ++i) AnswerQueries("a" + std::to_string(i), rows);
    LogIn(c1_);
  }
};

// One row of the merge table: the request the client sends, the answer type the relay returns, and
// how many rows each account gives back.
struct MergeCase {
  const char* request;
  const char* answer;
  int rowsPerAccount;
  int expectedHeader;  // 10029 of the first message
  // For example, three accounts with two rows each give 6 rows, plus one header, so 7 messages.
  // With zero rows, 11200 still yields one record per account, so 3 messages.
  size_t messages;     // header and rows
};

TEST_F(AccountMerge, ShouldMergeEveryQueryUnderOneHeaderWithTheClientsId) {
  const MergeCase cases[] = {
      {"11200", "11250", 0, 3, 3},  // one record per account, the first counts them
      {"11300", "11350", 2, 6, 7},
      {"11400", "11450", 2, 6, 7},
      {"11500", "11550", 1, 3, 4},
      {"11300", "11350", 0, 0, 1},  // nothing anywhere is still an answer
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.request + std::string(" rows ") + std::to_string(c.rowsPerAccount));
    // A fresh relay for each case restarts query numbering, which is why the a2 check below can
    // expect query number 1 every time.
    Reset();
    LoggedInWith(3, c.rowsPerAccount);
    // The client's id "mine" must come back on every merged message, while the accounts only ever
    // see the relay's own number.
    Send(c1_, c.request, "10908=mine|");
    Pump();
    auto got = OfType(c1_, c.answer);
    ASSERT_EQ(got.size(), c.messages);
    EXPECT_EQ(got[0].Get("10901"), "Y");
    EXPECT_EQ(got[0].Get("10029"), std::to_string(c.expectedHeader));
    for (const Msg& m : got) EXPECT_EQ(m.Get("10908"), "mine") << "the client's own id, not the relay's number";
    // Each account got the relay's query number, not the client's id, and its own password.
    auto sent = links_.SentTo("a2", c.request);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Get("10908"), "1");
    EXPECT_EQ(sent[0].Get("10002"), "p2");
    EXPECT_EQ(sent[0].Get("10001"), "a2");
    // The header and all rows are queued as one sequence, so the client never gets a partial
    // merge.
    EXPECT_EQ(port_.sequences.back(), c.messages) << "queued whole";
    relay_->OnClientEnded(c1_.ref(), {});
  }
}

// Two accounts with no rows give one funds record each, in account order. Missing fields are
// filled with the defaults and login values checked below.
TEST_F(AccountMerge, ShouldKeepTheFundsFieldsAndTheirDefaultsInAccountOrder) {
  LoggedInWith(2, 0);
  Send(c1_, "11200", "10908=f|");
  Pump();
  auto got = OfType(c1_, "11250");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Get("10285"), "a1");
  EXPECT_EQ(got[1].Get("10285"), "a2");
  // Only the first record carries 10029.
  EXPECT_FALSE(got[1].Has("10029"));
  EXPECT_EQ(got[0].Get("10014"), "100.5");
  EXPECT_EQ(got[0].Get("10025"), "0");       // absent
  EXPECT_EQ(got[0].Get("11364"), "7");       // from 16048 when 11364 is absent
  EXPECT_EQ(got[0].Get("10378"), "2");
  EXPECT_EQ(got[0].Get("10222"), "1");       // default
  EXPECT_EQ(got[0].Get("10473"), "5");       // from the login answer
  EXPECT_EQ(got[0].Get("10016"), "0");
}

TEST_F(AccountMerge, ShouldPassARefusalOnAndMergeTheOthers) {
  LoggedInWith(3, 0);
  // a1's handler is replaced after login, so only its query answer becomes a refusal. It echoes
  // the 10908 it was sent, which lets the relay match the refusal to the query.
  links_.servers["a1"].answer = [](const std::string& type, const Msg& m) {
    return std::vector<std::string>{
        LinkMessage("11250", "a1", "10901=N|10902=-77|10903=busy|10908=" + m.Get("10908") + "|")};
  };
  Send(c1_, "11200", "10908=f|");
  Pump();
  auto got = OfType(c1_, "11250");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Get("10901"), "N");
  EXPECT_EQ(got[0].Get("10902"), "-77");
  EXPECT_EQ(got[0].Get("10903"), "busy");
  EXPECT_EQ(got[0].Get("10285"), "a1");
  EXPECT_EQ(got[0].Get("10908"), "f");
  // The header counts only the two accounts that answered Y.
  EXPECT_EQ(got[1].Get("10029"), "2");
  EXPECT_EQ(got[1].Get("10285"), "a2");
}

TEST_F(AccountMerge, ShouldNeverMergeAnAnswerOfAnEarlierQuery) {
  LoggedInWith(2, 1);
  // a2 is slow: its answers to query 1 arrive only after query 2 was sent.
  auto answer = links_.servers["a2"].answer;
  std::vector<std::string> held;
  // The wrapper captures held by reference and swallows a2's answers. Each held answer carries the
  // query number of the request it was built from.
  links_.servers["a2"].answer = [&](const std::string& type, const Msg& m) {
    auto out = answer(type, m);
    held.insert(held.end(), out.begin(), out.end());
    return std::vector<std::string>{};
  };
  Send(c1_, "11300", "10908=first|");
  Pump();
  // Nothing is merged while a2 has not answered.
  EXPECT_TRUE(OfType(c1_, "11350").empty());
  Send(c1_, "11300", "10908=second|");
  Pump();
  // The old answers arrive now, then the new ones.
  for (const std::string& m : held) links_.Live("a2")->inbox.push_back(m);
  Pump();
  auto got = OfType(c1_, "11350");
  ASSERT_EQ(got.size(), 3u) << "one header and one row per account";
  EXPECT_EQ(got[0].Get("10908"), "second");
  EXPECT_EQ(got[0].Get("10029"), "2");
  // The late answer is logged with its type, its account and its query number 1.
  EXPECT_TRUE(port_.LogHas(" [过期应答][11350][a2]1"));
}

TEST_F(AccountMerge, ShouldCountRowsReceivedNotRowsKept) {
  Make(2);
  AnswerQueries("a1", 1);
  // a2 answers with a header and two rows, one with a long code and one with a short code.
  links_.servers["a2"].answer = [](const std::string& type, const Msg& m) {
    const std::string q = "10908=" + m.Get("10908") + "|";
    return std::vector<std::string>{LinkMessage("11350", "a2", "10901=Y|" + q + "10029=2|"),
                                    LinkMessage("11350", "a2", q + "10035=IF2606-C-4000|10030=5|"),
                                    LinkMessage("11350", "a2", q + "10035=m2609|10030=3|")};
  };
  LogIn(c1_);
  Send(c1_, "11300", "10908=p|");
  Pump();
  auto got = OfType(c1_, "11350");
  // The header, a1's row and a2's short-code row. The long-code row never reaches the client.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Get("10029"), "2") << "the long code is not passed on";
  EXPECT_EQ(got[2].Get("10035"), "m2609");
}

TEST_F(AccountMerge, ShouldLeaveOutPollAnswersSoOrdinaryQueriesComplete) {
  LoggedInWith(1, 1);
  // A poll answer (it has 10330) carrying query number 1 is already waiting when the query goes
  // out. It is left out, so the header counts only a1's single row.
  links_.Live("a1")->inbox.push_back(LinkMessage("11450", "a1", "10901=Y|10908=1|10330=2|10029=5|"));
  Send(c1_, "11400", "10908=o|");
  Pump();
  auto got = OfType(c1_, "11450");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Get("10029"), "1");
}

TEST_F(AccountMerge, ShouldGoOnWithoutAnAccountThatCannotAnswer) {
  LoggedInWith(3, 1);
  // a3's link drops: it is found dead and deleted before the query goes out.
  links_.Live("a3")->state = 0;
  Pump();
  ASSERT_EQ(links_.Live("a3"), nullptr);
  Send(c1_, "11500", "10908=mine|");
  Pump();
  auto all = Take(c1_);
  std::vector<Msg> err, merged;
  // Splits the client's messages by 10901: refusals go one way, merged messages the other.
  for (Msg& m : all) (m.Get("10901") == "N" ? err : merged).push_back(m);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].type(), "11550");
  EXPECT_EQ(err[0].Get("10903"), G("没有连接服务器！"));
  EXPECT_EQ(err[0].Get("10908"), "mine") << "the client's id, not the relay's query number";
  EXPECT_EQ(err[0].Get("10285"), "a3");
  // The header and one row each from a1 and a2. The header's 10029 is 2, because a3 is missing.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].Get("10029"), "2");
}

TEST_F(AccountMerge, ShouldTellWhichAccountsAnswerWasCutShortAndMergeOnlyWholeAnswers) {
  Make(2);
  AnswerQueries("a1", 1);
  links_.servers["a2"].answer = [](const std::string& type, const Msg& m) {
    const std::string q = "10908=" + m.Get("10908") + "|";
    // Announces two rows, delivers one, and drops.
    return std::vector<std::string>{LinkMessage("11450", "a2", "10901=Y|" + q + "10029=2|"),
                                    LinkMessage("11450", "a2", q + "10051=kept|")};
  };
  LogIn(c1_);
  Send(c1_, "11400", "10908=o|");
  // Runs each send thread once, so that both requests leave while a2's link is still up. Without
  // this, the drop would come before any request.
  for (int i = 0; i < AccountRelay::kThreads; ++i) relay_->SendCycle(i);  // both requests go out
  // The link falls while a2's announced header and single row are still unread in it.
  links_.Live("a2")->state = 0;  // dropped before the answer thread read anything
  Pump();
  auto got = OfType(c1_, "11450");
  ASSERT_EQ(got.size(), 3u);
  // What the link still held was drained, but one of a2's two rows never came: the client hears
  // that a2's answer is short, and the merge counts only whole answers.
  EXPECT_EQ(got[0].Get("10901"), "N");
  EXPECT_EQ(got[0].Get("10285"), "a2");
  EXPECT_EQ(got[0].Get("10908"), "o");
  EXPECT_EQ(got[0].Get("10903"), G("连接中断，应答不完整"));
  EXPECT_EQ(got[1].Get("10901"), "Y");
  EXPECT_EQ(got[1].Get("10029"), "1");
  EXPECT_EQ(got[2].Get("10285"), "a1");
  // a2's delivered row is drained but dropped, because its answer was incomplete.
  for (const Msg& m : got) EXPECT_NE(m.Get("10051"), "kept");
}

TEST_F(AccountMerge, ShouldMergeStatementsPerAccountAndMakeARefusalOneLine) {
  LoggedInWith(2, 2);
  // a2 refuses the statement query, while a1 answers with its two rows.
  links_.servers["a2"].answer = [](const std::string& type, const Msg& m) {
    return std::vector<std::string>{LinkMessage("13250", "a2", "10901=N|10902=-3|10903=none|10908=" + m.Get("10908") + "|")};
  };
  Send(c1_, "13200", "10908=s|10012=|");
  Pump();
  auto got = OfType(c1_, "13250");
  // Five messages: a1's header (10029=2) and two rows, then a2's header (10029=1) and one line.
  // That line's 10209 joins a2's code and text with a full-width comma.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].Get("10029"), "2");
  EXPECT_EQ(got[0].Get("10285"), "a1");
  EXPECT_EQ(got[3].Get("10029"), "1");
  EXPECT_EQ(got[4].Get("10209"), "-3" + G("，") + "none");
}

TEST_F(AccountMerge, ShouldMergeTradingCodesOnceAndRouteOrdersToTheNamedAccountOnly) {
  LoggedInWith(3, 0);
  Send(c1_, "12700", "10908=c|");
  Pump();
  auto codes = OfType(c1_, "12750");
  // Three accounts' trading codes come back as one header and one row.
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].Get("10029"), "1");
  EXPECT_EQ(codes[0].Get("10908"), "c");
  Send(c1_, "12700", "10908=again|");
  Pump();
  // A second 12700 in the same login gets no 12750 at all.
  EXPECT_TRUE(OfType(c1_, "12750").empty()) << "only the first 12700 of a login";

  // The order names a2 and smuggles in header tags 49 and 8. The relay must strip them and fill
  // 10040 with a2's trading code for exchange 1.
  Send(c1_, "11700", "10285=a2|10030=1|10035=cu2606|10057=1|10067=L1|49=evil|8=FIX|");
  Pump();
  EXPECT_TRUE(links_.SentTo("a1", "11700").empty());
  EXPECT_TRUE(links_.SentTo("a3", "11700").empty());
  auto sent = links_.SentTo("a2", "11700");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Get("10040"), "Ta2") << "the account's trading code for the exchange";
  EXPECT_EQ(sent[0].Get("10002"), "p2");
  EXPECT_FALSE(sent[0].Has("49")) << "header tags in a client body never reach a server";
  EXPECT_FALSE(sent[0].Has("8"));
  auto all = Take(c1_);
  // The client gets the order answer, carrying the account and its own 10067, followed by a 16850.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type(), "11750");
  EXPECT_EQ(all[0].Get("10285"), "a2");
  EXPECT_EQ(all[0].Get("10067"), "L1");
  EXPECT_EQ(all[1].type(), "16850");
}

// One order that cannot go out. name labels the trace, fields are the order's own fields, and
// before is an optional setup run after the codes are fetched. text is the expected UTF-8 refusal,
// compared through G.
struct OrderRefusal {
  const char* name;
  const char* fields;
  std::function<void(AccountFixture&)> before;
  const char* text;
};

TEST_F(AccountMerge, ShouldAnswerEveryOrderThatCannotGoOutAndKeepTheConnection) {
  const OrderRefusal cases[] = {
      {"unknown account", "10285=zz|10030=1|10035=cu2606|", nullptr, "交易通道不存在"},
      {"no trading code for the exchange", "10285=a1|10030=7|10035=cu2606|", nullptr, "通道交易编码不存在"},
      {"account logged out", "10285=a2|10030=1|10035=cu2606|",
       [](AccountFixture& f) {
         f.links_.Live("a2")->state = 0;
         f.Pump();
       },
       "没有连接服务器！"},
      {"link refuses the send", "10285=a2|10030=1|10035=cu2606|",
       [](AccountFixture& f) { f.links_.servers["a2"].sendRc = -3; }, "没有连接服务器！"},
  };
  for (const OrderRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    LoggedInWith(2, 0);
    // Fetches the trading codes and discards the replies, so that got holds only the order's
    // answer.
    Send(c1_, "12700", "10908=c|");
    Pump();
    Take(c1_);
    if (c.before) c.before(*this);
    // Every case appends 10067 and 10908, so each refusal must echo both.
    Send(c1_, "11700", std::string(c.fields) + "10067=L9|10908=cid|");
    Pump();
    auto got = Take(c1_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type(), "11750");
    EXPECT_EQ(got[0].Get("10901"), "N");
    EXPECT_EQ(got[0].Get("10903"), G(c.text));
    EXPECT_EQ(got[0].Get("10067"), "L9");
    EXPECT_EQ(got[0].Get("10908"), "cid");
    // A refused order leaves the client logged in.
    EXPECT_EQ(c1_.state.load(), kLoggedIn);
    // a1 must never receive the order, whichever way it was refused.
    EXPECT_TRUE(links_.SentTo("a1", "11700").empty());
    relay_->OnClientEnded(c1_.ref(), {});
  }
}

TEST_F(AccountMerge, ShouldHoldOrdersPastTheRateCeilingUntilTheNextSecond) {
  AccountRelayOptions o;
  // With a ceiling of 3, the 12700 takes one slot, so only 2 of the 5 orders go out in the first
  // second. The other 3 go out after the clock moves 1000 ms.
  o.maxPerSecond = 3;
  Make(1, o);
  AnswerQueries("a1", 0);
  LogIn(c1_);
  Send(c1_, "12700", "10908=c|");
  Pump();
  for (int i = 0; i < 5; ++i) Send(c1_, "11700", "10285=a1|10030=1|10035=cu2606|");
  Pump();
  EXPECT_EQ(links_.SentTo("a1", "11700").size(), 2u) << "the 12700 used one of three";
  clock_.Advance(1000);
  Pump();
  EXPECT_EQ(links_.SentTo("a1", "11700").size(), 5u) << "none lost";
}

TEST_F(AccountMerge, ShouldShortenAndExpandOnlyCodesOfTheirPattern) {
  struct Case { const char* in; const char* shortened; const char* expanded; };
  // Only two letters followed by four digits are shortened, by dropping the first year digit
  // (SR1805 becomes SR805). Two letters followed by three digits are expanded against 2026 (SR805
  // becomes SR2805). One letter, extra digits, suffixes and the empty string pass through
  // unchanged.
  const Case cases[] = {
      {"SR1805", "SR805", "SR1805"}, {"SR805", "SR805", "SR2805"}, {"cu2606", "cu606", "cu2606"},
      {"a2609", "a2609", "a2609"},   {"IF2606-C-4000", "IF2606-C-4000", "IF2606-C-4000"},
      {"SR18056", "SR18056", "SR18056"}, {"", "", ""}, {"S1805", "S1805", "S1805"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenContract(c.in), c.shortened) << c.in;
    EXPECT_EQ(ExpandContract(c.in, 2026), c.expanded) << c.in;
  }
  EXPECT_EQ(ExpandContract("SR705", 2026), "SR2705");
  EXPECT_EQ(ExpandContract("SR605", 2026), "SR2605");
  EXPECT_EQ(ExpandContract("SR905", 2026), "SR905") << "no year in reach ends in 9";
}

TEST_F(AccountMerge, ShouldStoreOnlyOptionsThatReadBackTheSame) {
  LoggedInWith(1, 0);
  // Only k1 should be stored. Keys containing "=" or brackets, and values containing commas, are
  // refused, as the N answers show.
  Send(c1_, "18021", "10334=k1|10419=1|10420=2|10421=abc|10422=x|");
  Send(c1_, "18021", "10334=k=2|10419=1|");
  Send(c1_, "18021", "10334=k3|10419=1|10420=2|10421=a,b|");
  Send(c1_, "18021", "10334=[k4]|");
  auto answers = OfType(c1_, "18022");
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].Get("10901"), "Y");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(answers[static_cast<size_t>(i)].Get("10901"), "N") << i;
  Send(c1_, "18019", "");
  auto list = OfType(c1_, "18020");
  ASSERT_EQ(list.size(), 2u);
  // The list is a header counting one option, followed by k1 with its third value, abc.
  EXPECT_EQ(list[0].Get("10029"), "1");
  EXPECT_EQ(list[1].Get("10285"), "k1");
  EXPECT_EQ(list[1].Get("10421"), "abc");
  RelayConfig back;
  // Reloads the settings file from dir_ to check that only k1 was written to disk.
  RelayConfigFile::InFolder(dir_).LoadSettings(&back);
  ASSERT_EQ(back.options.size(), 1u);
  EXPECT_EQ(back.options[0].values[2], "abc");
}

TEST_F(AccountMerge, ShouldListAccountsWithTheirStateAndTellWhenOneFalls) {
  LoggedInWith(2, 0);
  links_.Live("a2")->state = 0;
  Pump();
  Send(c1_, "18001", "");
  auto got = OfType(c1_, "18002");
  ASSERT_EQ(got.size(), 2u);
  // In the list, a1 shows state 1 and the fallen a2 shows state 0.
  EXPECT_EQ(got[0].Get("10297"), "1");
  EXPECT_EQ(got[1].Get("10297"), "0");
  EXPECT_EQ(got[1].Get("10285"), "a2");
  links_.Live("a1")->state = 0;
  Pump();
  // Once the client has listed the accounts, a1 falling pushes one unsolicited 18002 for a1 with
  // state 0.
  auto fell = OfType(c1_, "18002");
  ASSERT_EQ(fell.size(), 1u);
  EXPECT_EQ(fell[0].Get("10285"), "a1");
  EXPECT_EQ(fell[0].Get("10297"), "0");
}

}  // namespace
}  // namespace kx::relay::testing
