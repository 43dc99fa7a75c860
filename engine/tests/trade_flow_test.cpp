// Fills, prices and maximum-volume questions through the engine's handlers: a fill moves the
// order, the position and (after a price) the funds; the local books answer the maximum volume.
#include <gtest/gtest.h>

#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

class TradeFlowTest : public TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    ContractFacts f;
    f.exchange = 1;
    f.exchangeCode = "cu2606";
    f.unit = 5;
    f.displayName = "copper";
    table.Put("cu2606", f);
    Books().UseContracts(&table);
    LogIn();
  }
  void TearDown() override {
    Books().UseContracts(nullptr);
    TradeFixture::TearDown();
  }
  ContractTable table;
};

TEST_F(TradeFlowTest, ShouldMoveOrderPositionAndFundsByAFillAndAPrice) {
  Deliver("35=11050|10901=Y|11002=0|10001=12345678|10473=1|");
  Deliver("35=11250|10901=Y|10022=20000|10021=1000|10024=0|10027=0|");
  const std::string local = Place(MakeOrder("cu2606", '1', "0", 2, 100));
  Deliver({WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local),
           "35=11950|10901=Y|10051=S1|10062=E1|10064=T1|10035=cu2606|10038=1|10039=0|10036=1|10059=2|10060=100|"});
  // The same fill again changes nothing.
  Deliver("35=11950|10901=Y|10051=S1|10062=E1|10064=T1|10035=cu2606|10038=1|10039=0|10036=1|10059=2|10060=100|");
  EXPECT_EQ(+Stored(0, local).m_nStatus, 0);
  EXPECT_EQ(Books().Fills().Count(), 1);
  KXTD_Position p{};
  ASSERT_TRUE(Books().Positions().Get(PositionKey("cu2606", '1', '1'), &p));
  EXPECT_EQ(+p.m_nVolume, 2);
  EXPECT_EQ(+p.m_nUnit, 5);
  EXPECT_STREQ(p.m_szDisplayName, "copper");
  // A price of 110: (110 - 100) x 2 x 5 = 100 of floating profit, counted by mode 1.
  EXPECT_EQ(Books().UpdateContractPrice("cu2606", 110, 0), 0);
  const KXTD_Money m = Books().Funds().Get();
  EXPECT_STREQ(m.m_szFloatingProfit, "100.00");
  EXPECT_STREQ(m.m_szAvailable, "1100.00");
  EXPECT_STREQ(m.m_szCurrentEquity, "20100.00");
}

TEST_F(TradeFlowTest, ShouldAnswerTheMaximumVolumeFromTheLocalBooksOnlyWithRates) {
  Deliver("35=11050|10901=Y|11002=3|10001=12345678|");
  KXTD_MaxPos q{};
  std::strcpy(q.m_szContract, "cu2606");
  q.m_cDirection = '1';
  q.m_cHedge = '1';
  q.m_dPrice = 100;
  // Without rates: an "N" answer, nothing asked of the server.
  EXPECT_TRUE(Books().LocalMaxVolume(q, true));
  ContractRates r;
  r.longRate = r.shortRate = 0.5;
  r.longAmount = r.shortAmount = 650;  // 100 x 5 x 0.5 + 650 = 900 margin a lot
  r.openAmount = 100;                  // and 100 commission
  table.PutRates("cu2606", r);
  Deliver("35=11250|10901=Y|10330=0|10022=10000|10021=10000|10024=0|");
  EXPECT_TRUE(Books().LocalMaxVolume(q, true));
  impl->RunCycle();
  std::vector<std::string> answers;
  for (const Received& m : ospi.Messages())
    if (m.type == 12550) answers.push_back(FieldIn(m.text, 10901) + ":" + FieldIn(m.text, 10141));
  EXPECT_EQ(answers, (std::vector<std::string>{"N:", "Y:10"}));
  EXPECT_TRUE(SentOf("12500").empty());
}

TEST_F(TradeFlowTest, ShouldGiveEachClosingFillOfAListItsClosedProfitOnceUnderTradeTypeThree) {
  Deliver("35=11050|10901=Y|11002=3|10001=12345678|");
  // One lot at 100 still held, two more of the same lot closed earlier today.
  Deliver(std::vector<std::string>{"35=18114|10901=Y|10029=1|",
           "35=18114|10035=cu2606|10038=1|10036=1|10087=1|16041=2|16073=100|10064=A|10383=20260306|10030=1|"});
  const std::vector<std::string> list = {
      "35=11550|10901=Y|10029=3|",
      "35=11550|10051=S1|10062=E1|10064=T1|10035=cu2606|10038=3|10039=1|10036=1|10059=1|10060=120|10030=1|",
      "35=11550|10051=S2|10062=E2|10064=T2|10035=cu2606|10038=3|10039=1|10036=1|10059=1|10060=130|10030=1|",
      "35=11550|10051=S3|10062=E3|10064=T3|10035=cu2606|10038=1|10039=0|10036=1|10059=1|10060=90|10030=1|"};
  auto profits = [this] {
    std::vector<float> v;
    for (int i = 0; i < Books().Fills().Count(); ++i) {
      KXTD_Match m{};
      Books().Fills().At(i, &m);
      v.push_back(+m.m_fClosedProfit);
    }
    return v;
  };
  // Sells at 120 and 130 against the lot at 100, unit 5; the opening fill closes nothing.
  const std::vector<float> expected = {100.0f, 150.0f, 0.0f};
  Deliver(list);
  EXPECT_EQ(profits(), expected);
  // The same list again matches from the start, not against what the first one matched.
  Deliver(list);
  EXPECT_EQ(profits(), expected);
}

// Trade type 3 keeps its own books: 900 margin and 100 commission a lot of cu2606 at 100.
class LocalBooksFlowTest : public TradeFlowTest {
 protected:
  void SetUp() override {
    TradeFlowTest::SetUp();
    Deliver("35=11050|10901=Y|11002=3|10001=12345678|");
    Deliver("35=11250|10901=Y|10330=0|10022=10000|10021=10000|10024=0|");
  }
  static ContractRates CopperRates() {
    ContractRates r;
    r.longRate = r.shortRate = 0.5;
    r.longAmount = r.shortAmount = 650;
    r.openAmount = 100;
    return r;
  }
  // A field of the engine's own funds answer: 10015 frozen margin, 10021 available, 10027 margin.
  std::string Funds(int tag) {
    CTradeMsg answer;
    Books().Local().FillFundsAnswer(answer);
    return FieldIn(std::string(answer.m_szText, answer.m_nTextLen), tag);
  }
  const std::vector<std::string> restingList = {
      "35=11450|10901=Y|10029=1|",
      "35=11450|10051=S2|10062=E2|10067=900|10035=cu2606|10038=1|10039=0|10036=1|10058=100|10057=2|10061=2|"
      "10063=0|10053=3|"};
};

TEST_F(LocalBooksFlowTest, ShouldFreezeARestingOrderOnceHoweverOftenTheListComes) {
  table.PutRates("cu2606", CopperRates());
  for (int refresh = 1; refresh <= 3; ++refresh) {
    Deliver(restingList);
    EXPECT_EQ(Funds(10015), "1800.00") << "list " << refresh;
    EXPECT_EQ(Funds(10021), "8000.00") << "list " << refresh;
  }
  // The cancel gives back what was frozen, once.
  Deliver("35=11850|10901=Y|10051=S2|10062=E2|10063=2|");
  EXPECT_EQ(Funds(10015), "0.00");
  EXPECT_EQ(Funds(10021), "10000.00");
}

TEST_F(LocalBooksFlowTest, ShouldFreezeTheRestOfAnOrderWhoseFillCameBeforeItsStatusPush) {
  table.PutRates("cu2606", CopperRates());
  Deliver(restingList);  // another order: 2 lots, 1,800 frozen
  const std::string local = Place(MakeOrder("cu2606", '1', "0", 3, 100));
  ASSERT_FALSE(local.empty());
  Deliver({WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local),
           "35=11950|10901=Y|10051=S1|10062=E1|10064=T1|10035=cu2606|10038=1|10039=0|10036=1|10059=1|10060=100|",
           WithLocal("35=16850|10901=Y|10051=S1|10062=E1|10067={L}|10035=cu2606|10038=1|10039=0|10036=1|"
                     "10058=100|10057=3|",
                     local)});
  EXPECT_EQ(Funds(10027), "900.00") << "the lot filled";
  EXPECT_EQ(Funds(10015), "3600.00") << "both orders' resting lots, 2 each";
  // 10,000 - 900 used - 100 paid - 3,600 frozen - 400 commission frozen.
  EXPECT_EQ(Funds(10021), "5000.00");
}

TEST_F(LocalBooksFlowTest, ShouldTakeNoNonFiniteAmountFromTheServersFunds) {
  Deliver("35=11250|10901=Y|10330=0|10022=nan|10021=inf|10024=-inf|10027=1e999|");
  EXPECT_EQ(Funds(10021), "0.00");
  EXPECT_EQ(Funds(10022), "0.00");
  EXPECT_EQ(Funds(10024), "0.00");
}

TEST_F(LocalBooksFlowTest, ShouldAskOnceForMissingRatesAndRebookWhenTheyCome) {
  Deliver(std::vector<std::string>{"35=11950|10901=Y|10051=S9|10062=E9|10064=T1|10035=cu2606|10038=1|10039=0|10036=1|10059=2|10060=100|",
           "35=11950|10901=Y|10051=S9|10062=E9|10064=T2|10035=cu2606|10038=1|10039=0|10036=1|10059=1|10060=100|"});
  EXPECT_EQ(SentOf("17600").size(), 1u);
  EXPECT_EQ(SentOf("17700").size(), 1u);
  EXPECT_EQ(FieldIn(SentOf("17600").at(0), 10035), "cu2606");
  EXPECT_EQ(Funds(10027), "0.00") << "nothing to book with yet";
  table.PutRates("cu2606", CopperRates());
  Deliver("35=17650|10901=Y|10035=cu2606|10036=1|10161=0.5|10017=650|10162=0.5|10018=650|");
  EXPECT_EQ(Funds(10027), "2700.00") << "3 lots held at 900";
  EXPECT_EQ(Funds(10065), "300.00");
  EXPECT_EQ(Funds(10021), "7000.00");
  // Rates that come again book nothing twice.
  Deliver("35=17750|10901=Y|10035=cu2606|10360=100|");
  EXPECT_EQ(Funds(10027), "2700.00");
  EXPECT_EQ(Funds(10021), "7000.00");
}

}  // namespace
}  // namespace kx::engine::testing
