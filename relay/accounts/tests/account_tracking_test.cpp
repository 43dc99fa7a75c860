// Order tracking through the whole account side on a manual clock: the fake link hands every
// request to a simulated order book, and the test turns the send threads, the answer thread and
// the polling step by hand.
#include <map>
#include <memory>
#include <string>

#include "AccountFixture.h"
#include "platform/Encoding.h"
#include "sim/SimOrderBook.h"

namespace kx::relay::testing {
namespace {

class AccountTracking : public AccountFixture {
 protected:
  // One account a1 of the given trade type whose server is the order book.
  void Start(const std::string& tradeType) {
    Make(1);
    book_->SetAccount("a1");
    book_->SetPushing(tradeType == "6");
    FakeServer& s = links_.servers["a1"];
    s.loginAnswer = "10001=a1|11002=" + tradeType + "|10317=0|10011=1|10473=5|";
    s.answer = [this](const std::string& type, const Msg& m) {
      std::vector<std::string> out;
      if (type == "12700") {
        out.push_back(LinkMessage("12750", "a1", "10901=Y|10902=0|10903=OK|10908=1|10029=2|"));
        out.push_back(LinkMessage("12750", "a1", "10908=1|10030=1|10040=T1|10145=1|"));
        out.push_back(LinkMessage("12750", "a1", "10908=1|10030=0|10040=T0|10145=1|"));
        return out;
      }
      if (type == "11300") {
        const std::string q = "10908=" + m.Get("10908") + "|";
        out.push_back(LinkMessage("11350", "a1", "10901=Y|10902=0|10903=OK|" + q + "10029=" +
                                                     std::to_string(positionRows_.size()) + "|"));
        for (const std::string& row : positionRows_) out.push_back(LinkMessage("11350", "a1", q + row));
        return out;
      }
      if (type == "13500") {
        const std::string q = "10908=" + m.Get("10908") + "|";
        out.push_back(LinkMessage("13550", "a1", "10901=Y|10902=0|10903=OK|" + q + "10029=2|"));
        out.push_back(LinkMessage("13550", "a1", q + "10030=0|10035=SR605|10140=10|"));
        out.push_back(LinkMessage("13550", "a1", q + "10030=0|10035=zero01|10140=0|"));
        return out;
      }
      sim::SimMessage sm;
      sm.type = type;
      sm.frame = "35=" + type + "\x01";
      for (auto& [t, v] : m.fields) sm.frame += t + "=" + v + "\x01";
      sim::SimReplies r;
      if (type == "11700" && swallowOrders_) {
        // The answer goes down with the link; the order reached the server or not.
        if (placeSwallowed_) book_->Order(sm);
        return out;
      }
      if (type == "11700") r = book_->Order(sm);
      if (type == "11800") r = book_->Cancel(sm);
      if (type == "11400") r = book_->OrdersQuery(sm);
      if (type == "11400" && holdLists_ && m.Get("10330") != "2" && m.Get("10330") != "5") {
        for (auto& [t, body] : r) held_.push_back(LinkMessage(t, "a1", body));
        return out;
      }
      if (type == "11500") r = book_->FillsQuery(sm);
      for (auto& [t, body] : r) out.push_back(LinkMessage(t, "a1", body));
      return out;
    };
    book_->SetPusher([this](const std::string& type, const std::string& body) {
      if (FakeLink* l = links_.Live("a1")) l->inbox.push_back(LinkMessage(type, "a1", body));
    });
    EXPECT_EQ(LogIn(c1_).Get("10901"), "Y");
    Send(c1_, "12700", "10908=c|");
    Pump();
    Take(c1_);
  }

  std::string Order(const std::string& ref, int volume) {
    Send(c1_, "11700", "10285=a1|10030=1|10035=cu2606|10038=1|10039=0|10036=1|10057=" + std::to_string(volume) +
                           "|10058=71000|10067=" + ref + "|");
    Pump();
    sim::SimOrder o;
    return book_->FindByRef(ref, &o) ? o.orderNo : "";
  }

  // The polling thread's step after ms.
  void Poll(uint64_t ms) {
    clock_.Advance(ms);
    relay_->RunPolls(0, clock_.Ticks());
    Pump();
  }
  // Polls for ms in steps of 50 ms, collecting what the client gets.
  std::vector<Msg> PollFor(uint64_t ms) {
    std::vector<Msg> got;
    for (uint64_t t = 0; t < ms; t += 50) {
      Poll(50);
      for (Msg& m : Take(c1_)) got.push_back(m);
    }
    return got;
  }
  static std::vector<Msg> Of(const std::vector<Msg>& all, const std::string& type) {
    std::vector<Msg> out;
    for (const Msg& m : all)
      if (m.type() == type) out.push_back(m);
    return out;
  }
  size_t Sent(const std::string& type, const std::string& kind = "") {
    size_t n = 0;
    for (const Msg& m : links_.SentTo("a1", type)) n += kind.empty() || m.Get("10330") == kind;
    return n;
  }

  std::unique_ptr<sim::SimOrderBook> book_ = std::make_unique<sim::SimOrderBook>();
  std::vector<std::string> positionRows_ = {"10030=0|10040=T0|10035=SR605|10038=1|10090=5|10088=1|",
                                            "10030=0|10040=T0|10035=SR605|10038=3|10090=4|10088=4|"};
  bool holdLists_ = false;         // answers to orders queries wait in held_
  bool swallowOrders_ = false;     // orders get no answer (their link is about to fall)
  bool placeSwallowed_ = true;     // ... though the server places them
  std::vector<std::string> held_;
};

TEST_F(AccountTracking, ShouldFollowAPolledOrderThroughItsFillsIntoSynthesisedPushes) {
  Start("2");
  const std::string no = Order("L1", 3);
  ASSERT_FALSE(no.empty());
  std::vector<Msg> got = Take(c1_);
  ASSERT_EQ(Of(got, "11750").size(), 1u);
  EXPECT_EQ(Sent("11400", "2"), 1u) << "one status poll at once";
  auto status = Of(got, "16850");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Get("10901"), "Y");
  EXPECT_EQ(status[0].Get("10053"), "3");
  EXPECT_EQ(status[0].Get("10062"), "X" + no);
  EXPECT_EQ(status[0].Get("10001"), c1_.name);
  EXPECT_EQ(status[0].Get("10285"), "a1");
  EXPECT_EQ(status[0].Get("10035"), "cu2606");

  // Two partial fills, then the rest; each fill reaches the client once, with its number.
  ASSERT_TRUE(book_->Fill(no, 1));
  got = PollFor(1000);
  ASSERT_TRUE(book_->Fill(no, 1));
  auto more = PollFor(1000);
  got.insert(got.end(), more.begin(), more.end());
  ASSERT_TRUE(book_->Fill(no, 5));  // only one lot is open
  more = PollFor(6000);
  got.insert(got.end(), more.begin(), more.end());
  auto fills = Of(got, "11950");
  const auto made = book_->Fills();
  ASSERT_EQ(fills.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(fills[i].Get("10064"), made[i].fillNo);
    EXPECT_EQ(fills[i].Get("10059"), std::to_string(made[i].volume));
    EXPECT_EQ(fills[i].Get("10051"), no);
    EXPECT_EQ(fills[i].Get("10062"), "X" + no);
  }
  // The statuses the client saw: each change once, ending with the complete fill.
  std::vector<std::string> statuses;
  for (const Msg& m : Of(got, "16850")) statuses.push_back(m.Get("10053"));
  EXPECT_EQ(statuses, (std::vector<std::string>{"1", "0"}));
  // Nothing left to follow: the polls stop.
  const size_t before = links_.SentTo("a1").size();
  PollFor(10000);
  EXPECT_EQ(links_.SentTo("a1").size(), before);
}

TEST_F(AccountTracking, ShouldTellARejectedOrderOnceAndStopPollingIt) {
  Start("5");
  const std::string no = Order("L1", 2);
  Take(c1_);
  ASSERT_TRUE(book_->Reject(no));
  auto got = PollFor(3000);
  auto status = Of(got, "16850");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].Get("10901"), "N");
  EXPECT_EQ(status[0].Get("10902"), "-1");
  EXPECT_EQ(status[0].Get("10903"), platform::Utf8ToGbk("废单"));
  EXPECT_EQ(status[0].Get("10063"), "2");
  const size_t polls = Sent("11400");
  PollFor(5000);
  EXPECT_EQ(Sent("11400"), polls);
}

TEST_F(AccountTracking, ShouldAnswerACancelAndACancelOfAFilledOrder) {
  Start("HS");
  const std::string resting = Order("L1", 2);
  const std::string filled = Order("L2", 1);
  ASSERT_TRUE(book_->Fill(filled, 1));
  PollFor(2000);
  Take(c1_);
  struct Case {
    std::string no;
    bool ok;
    const char* text;
  } cases[] = {{resting, true, "OK"}, {filled, false, "全部成交"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no);
    Send(c1_, "11800", "10285=a1|10030=1|10051=" + c.no + "|");
    Pump();
    auto got = Take(c1_);
    auto more = PollFor(2000);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(Of(got, "13750").size(), 1u);
    EXPECT_EQ(Of(got, "13750")[0].Get("10901"), "Y");
    auto cancels = Of(got, "11850");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].Get("10901"), c.ok ? "Y" : "N");
    EXPECT_EQ(cancels[0].Get("10903"), platform::Utf8ToGbk(c.text));
    EXPECT_EQ(cancels[0].Get("10051"), c.no);
  }
  EXPECT_EQ(Sent("11400", "5"), 2u);
}

TEST_F(AccountTracking, ShouldNotPollACancelOfAnOrderItDoesNotKnow) {
  Start("2");
  Send(c1_, "11800", "10285=a1|10030=1|10051=999999|");
  Pump();
  EXPECT_EQ(Of(Take(c1_), "13750").size(), 1u);
  PollFor(1000);
  EXPECT_EQ(Sent("11400", "5"), 0u);
}

TEST_F(AccountTracking, ShouldKeepAnOrderAnsweredWhileTheOrdersQueryIsOnItsWay) {
  Start("2");
  holdLists_ = true;
  Send(c1_, "11400", "10908=q|");
  Pump();  // the query is out; its answer (built now, without the order) is held back
  const std::string no = Order("L1", 1);
  ASSERT_FALSE(no.empty());
  for (std::string& m : held_) links_.Live("a1")->inbox.push_back(std::move(m));
  held_.clear();
  holdLists_ = false;
  Pump();
  auto got = Take(c1_);
  ASSERT_EQ(Of(got, "11450").size(), 1u) << "a header only: the list was built before the order";
  ASSERT_TRUE(book_->Fill(no, 1));
  auto later = PollFor(2000);
  ASSERT_EQ(Of(later, "11950").size(), 1u);
  EXPECT_EQ(Of(later, "11950")[0].Get("10051"), no);
}

TEST_F(AccountTracking, ShouldCountOpenCloseTodayOrdersIntoTheOppositePosition) {
  for (const char* type : {"2", "6", "0"}) {
    SCOPED_TRACE(type);
    Reset();
    book_ = std::make_unique<sim::SimOrderBook>();
    Start(type);
    // Close today 2 lots by selling (against the long position), and 1 lot that is filled.
    auto order = [&](const std::string& ref, int lots, const std::string& exchange) {
      Send(c1_, "11700", "10285=a1|10030=" + exchange + "|10035=SR605|10038=3|10039=2|10036=1|10057=" +
                             std::to_string(lots) + "|10058=6000|10067=" + ref + "|");
      Pump();
    };
    order("S1", 2, "0");
    order("S2", 1, "0");
    sim::SimOrder filled;
    ASSERT_TRUE(book_->FindByRef("S2", &filled));
    book_->Fill(filled.orderNo, 1);
    PollFor(2000);
    Take(c1_);
    Send(c1_, "11300", "10908=p|");
    Pump();
    auto rows = Of(Take(c1_), "11350");
    ASSERT_EQ(rows.size(), 3u);
    const bool tracked = std::string(type) != "0";
    EXPECT_EQ(rows[1].Get("10088"), tracked ? "7" : "1") << "long: 5 held, 2 lots still closing";
    EXPECT_EQ(rows[2].Get("10088"), "4") << "short: no buy closes";
  }
}

// Polled and "201" servers give the profit against the valuation price; the position price is
// worked back from it with the contract size of the client's contract query.
TEST_F(AccountTracking, ShouldWorkThePositionPriceBackFromTheProfit) {
  struct Case {
    const char* row;
    const char* price;  // 10086 the client gets
    const char* size;   // 10140 the client gets
    const char* logged; // a line the relay logs, or ""
  } cases[] = {
      // long 2 lots of size 10 valued at 6000 with 400 profit: bought at 5980
      {"10035=SR605|10038=1|10087=2|10041=6000|10301=400|10086=1|", "5980", "10", ""},
      {"10035=SR605|10038=3|10087=2|10041=6000|10301=400|10086=1|", "6020", "10", ""},
      {"10035=SR605|10038=1|10087=3|10041=6000|10301=100|10086=1|", "5996.666667", "10", ""},
      {"10035=SR605|10038=1|10087=2|10041=6000|10301=0|10086=1|", "6000", "", ""},
      {"10035=SR605|10038=1|10087=0|10041=6000|10301=400|10086=1|", "1", "10", "khcc"},
      {"10035=zero01|10038=1|10087=2|10041=6000|10301=400|10086=1|", "1", "", "zero01"},  // size 0: not kept
      {"10035=AP610|10038=1|10087=2|10041=6000|10301=400|10086=1|", "1", "", "AP610"},
  };
  for (const char* type : {"2", "201", "0"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type) + " " + c.row);
      Reset();
      positionRows_ = {std::string("10030=0|10040=T0|") + c.row};
      Start(type);
      Send(c1_, "13500", "10908=k|");
      Pump();
      Take(c1_);
      port_.log.clear();
      Send(c1_, "11300", "10908=p|");
      Pump();
      auto rows = Of(Take(c1_), "11350");
      ASSERT_EQ(rows.size(), 2u);
      const bool adjusted = std::string(type) != "0";
      EXPECT_EQ(rows[1].Get("10086"), adjusted ? c.price : "1");
      EXPECT_EQ(rows[1].Get("10140"), adjusted ? c.size : "");
      bool logged = false;
      for (const std::string& line : port_.log) logged = logged || (*c.logged && line.find(c.logged) != std::string::npos);
      EXPECT_EQ(logged, adjusted && *c.logged) << c.logged;
    }
  }
}

TEST_F(AccountTracking, ShouldFollowPushesOfATypeSixAccountWithoutPolling) {
  Start("6");
  const std::string no = Order("L1", 3);
  auto got = Take(c1_);
  EXPECT_EQ(Of(got, "16850").size(), 1u);  // the server's own push, forwarded
  ASSERT_TRUE(book_->Fill(no, 2));
  Pump();
  got = Take(c1_);
  ASSERT_EQ(Of(got, "11950").size(), 1u);
  EXPECT_EQ(Of(got, "11950")[0].Get("10059"), "2");
  PollFor(2000);
  EXPECT_EQ(Sent("11400"), 0u);
  EXPECT_EQ(Sent("11500"), 0u);
  // The relay's list follows the pushes (read under the orders lock).
  platform::Lock g(relay_->state().ordersLock);
  const auto& today = relay_->state().accounts[0]->tracker.today();
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0].filled, 2);
  EXPECT_EQ(today[0].exchangeNo, "X" + no);
}

}  // namespace
}  // namespace kx::relay::testing

namespace kx::relay::testing {
namespace {

// An order whose answer went down with its link is settled after the automatic re-login from
// the server's list of today's orders: the client hears its answer, status and fills, or a
// refusal saying its fate is unknown; never nothing and never twice.
TEST_F(AccountTracking, ShouldTellAnOrderWhoseAnswerWentDownWithItsLink) {
  struct Case {
    const char* tradeType;
    bool placed;
  };
  const Case cases[] = {{"2", true}, {"2", false}, {"6", true}, {"6", false}, {"1", true}, {"1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("trade type ") + c.tradeType + (c.placed ? ", placed" : ", never placed"));
    Reset();
    book_ = std::make_unique<sim::SimOrderBook>();
    Start(c.tradeType);
    swallowOrders_ = true;
    placeSwallowed_ = c.placed;
    Order("L1", 3);
    swallowOrders_ = false;
    sim::SimOrder placed;
    ASSERT_EQ(book_->FindByRef("L1", &placed), c.placed);
    links_.Live("a1")->state = 0;
    Pump();
    EXPECT_TRUE(Of(Take(c1_), "11750").empty());
    // Filled on the exchange while the link is down.
    if (c.placed) {
      ASSERT_TRUE(book_->Fill(placed.orderNo, 2));
    }
    std::vector<Msg> got;
    for (int t = 0; t < 40; ++t) {
      clock_.Advance(100);
      relay_->PollPass();
      Pump();
      for (Msg& m : Take(c1_)) got.push_back(m);
    }
    ASSERT_TRUE(links_.Live("a1")) << "logged in again";
    const auto answers = Of(got, "11750");
    ASSERT_EQ(answers.size(), 1u) << "told exactly once";
    EXPECT_EQ(answers[0].Get("10067"), "L1");
    EXPECT_EQ(answers[0].Get("10285"), "a1");
    if (!c.placed) {
      EXPECT_EQ(answers[0].Get("10901"), "N");
      EXPECT_EQ(answers[0].Get("10902"), "-2");
      EXPECT_EQ(answers[0].Get("10903"), platform::Utf8ToGbk("连接中断，委托状态未知"));
      continue;
    }
    EXPECT_EQ(answers[0].Get("10901"), "Y");
    EXPECT_EQ(answers[0].Get("10051"), placed.orderNo);
    const auto status = Of(got, "16850");
    ASSERT_GE(status.size(), 1u);
    EXPECT_EQ(status[0].Get("10051"), placed.orderNo);
    EXPECT_EQ(status[0].Get("10053"), std::to_string(sim::kSimPartFilled));
    // A polled account's fills are told one by one, with their numbers.
    if (std::string(c.tradeType) == "2") {
      const auto fills = Of(got, "11950");
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0].Get("10064"), book_->Fills()[0].fillNo);
      EXPECT_EQ(fills[0].Get("10059"), "2");
    }
  }
}

}  // namespace
}  // namespace kx::relay::testing

namespace kx::relay::testing {
namespace {

// Order numbers start again each day: yesterday's 000001 is not today's.
TEST_F(AccountTracking, ShouldForgetYesterdaysOrdersWhenTheDayChanges) {
  Start("2");
  const std::string yesterday = Order("L1", 3);
  Take(c1_);
  ASSERT_EQ(relay_->state().accounts[0]->tracker.today().size(), 1u);
  // Past midnight the server numbers its orders afresh.
  clock_.SetLocal({2026, 3, 3, 0, 0, 30, 0, 2});
  book_ = std::make_unique<sim::SimOrderBook>();
  book_->SetAccount("a1");
  const std::string today = Order("M1", 1);
  ASSERT_EQ(today, yesterday);
  std::vector<Msg> got = Take(c1_);
  ASSERT_TRUE(book_->Fill(today, 1));
  const auto more = PollFor(3000);
  got.insert(got.end(), more.begin(), more.end());
  const auto status = Of(got, "16850");
  ASSERT_FALSE(status.empty());
  for (const Msg& m : status) EXPECT_EQ(m.Get("10057"), "1") << "today's order, not yesterday's";
  EXPECT_EQ(status.back().Get("10053"), "0");
  ASSERT_EQ(Of(got, "11950").size(), 1u);
  EXPECT_EQ(Of(got, "11950")[0].Get("10059"), "1");
  const auto& list = relay_->state().accounts[0]->tracker.today();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ref, "M1");
  EXPECT_TRUE(port_.LogHas(" 新交易日，清除昨日委托[a1][20260303]"));
}

TEST_F(AccountTracking, ShouldFollowNothingOfThePreviousClientAfterTheNextLogsIn) {
  Start("2");
  Order("L1", 3);
  swallowOrders_ = true;
  Order("L2", 1);  // unanswered
  swallowOrders_ = false;
  auto& tracker = relay_->state().accounts[0]->tracker;
  ASSERT_EQ(tracker.today().size(), 1u);
  ASSERT_EQ(tracker.newOrders().size(), 1u);
  relay_->OnClientEnded(c1_.ref(), {});
  Pump();
  EXPECT_EQ(LogIn(c2_).Get("10901"), "Y");
  EXPECT_TRUE(tracker.today().empty());
  EXPECT_TRUE(tracker.newOrders().empty());
  // Nothing of the first session is told to the second, however long it waits.
  for (int t = 0; t < 40; ++t) {
    clock_.Advance(1000);
    relay_->PollPass();
    Pump();
  }
  EXPECT_TRUE(OfType(c2_, "11750").empty());
  EXPECT_TRUE(OfType(c2_, "16850").empty());
}

}  // namespace
}  // namespace kx::relay::testing
