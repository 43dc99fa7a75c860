// Combined positions: leg details paired into combined positions and single legs, their
// closable volume held by close orders, their legs valued by prices, and the list answer as
// the engine handles it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "PositionTexts.h"
#include "platform/ListView.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

constexpr char kSpread[] = "SP a2609&a2611";

// Every leg belongs to kSpread with unit 10, so a one-point price move on one lot is worth 10 in
// profit.
PositionDetail Leg(const char* code, char direction, int volume, double price, const char* pairing = "P1",
                   const char* role = "", const char* date = "20260309") {
  PositionDetail d;
  d.code = d.contract = code;
  d.direction = direction;
  d.volume = volume;
  d.openPrice = price;
  d.pairing = pairing;
  d.legRole = role;
  d.openDate = date;
  d.combination = kSpread;
  d.unit = 10;
  return d;
}

TEST(CombinedNameTest, ShouldSplitTheTextAfterTheFirstBlankAtTheFirstAmpersand) {
  struct Case {
    const char* name;
    bool split;
    const char* first;
    const char* second;
  };
  // Each split takes the text after the first blank (or the whole text if there is none) and cuts
  // it at the first '&', trimming blanks around each part. A text without '&' does not split.
  const Case cases[] = {
      {"SP a2609&a2611", true, "a2609", "a2611"},
      {"SPC  a2609 & m2609 ", true, "a2609", "m2609"},
      {"a2609&a2611", true, "a2609", "a2611"},
      {"SP a2609&a2611&a2701", true, "a2609", "a2611&a2701"},
      {"SP a2609", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto legs = SplitCombination(c.name);
    ASSERT_EQ(legs.has_value(), c.split);
    if (!legs) continue;
    EXPECT_EQ(legs->first, c.first);
    EXPECT_EQ(legs->second, c.second);
  }
}

TEST(CombinedStoreTest, ShouldPairEachLegWithItsOtherLeg) {
  struct Step {
    PositionDetail d;
    bool closingTraded = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int combined, waiting, singles;
    char direction;
    int volume;
    double openDifference;
  };
  // The expected open difference is long leg price minus short leg price. Example: 4000 - 3900 =
  // 100. In the merged case the a2609 prices average to (4000 + 4020) / 2 = 4010, giving 110. A
  // matched pair also yields two single legs.
  const Case cases[] = {
      {"legs in the name's order", {{Leg("a2609", '1', 1, 4000, "P1", "0")}, {Leg("a2611", '3', 1, 3900)}}, 1, 0, 2,
       '1', 1, 100},
      {"the second leg first", {{Leg("a2611", '3', 1, 3900)}, {Leg("a2609", '1', 1, 4000, "P1", "0")}}, 1, 0, 2, '1',
       1, 100},
      {"the direction of the leg marked 0", {{Leg("a2609", '1', 1, 4000)}, {Leg("a2611", '3', 1, 3900, "P1", "0")}},
       1, 0, 2, '3', 1, 100},
      {"no leg marked: the later detail's direction", {{Leg("a2609", '1', 1, 4000)}, {Leg("a2611", '3', 1, 3900)}}, 1,
       0, 2, '3', 1, 100},
      {"another pairing waits", {{Leg("a2609", '1', 1, 4000, "P1")}, {Leg("a2611", '3', 1, 3900, "P2")}}, 0, 2, 0,
       '1', 0, 0},
      {"legs of one direction wait", {{Leg("a2609", '1', 1, 4000)}, {Leg("a2611", '1', 1, 3900)}}, 0, 2, 0, '1', 0, 0},
      {"a contract outside the name is dropped", {{Leg("b2609", '1', 1, 4000)}}, 0, 0, 0, '1', 0, 0},
      {"two pairs merge with averaged prices",
       {{Leg("a2609", '1', 1, 4000, "P1", "0")}, {Leg("a2611", '3', 1, 3900, "P1")},
        {Leg("a2609", '1', 1, 4020, "P2", "0")}, {Leg("a2611", '3', 1, 3900, "P2")}},
       1, 0, 2, '1', 2, 110},
      {"a traded close takes the volume off",
       {{Leg("a2609", '1', 2, 4000, "P1", "0")}, {Leg("a2611", '3', 2, 3900, "P1")},
        {Leg("a2609", '1', 1, 4000, "P2", "0"), true}, {Leg("a2611", '3', 1, 3900, "P2"), true}},
       1, 0, 2, '1', 1, 100},
      {"a traded close of everything removes it",
       {{Leg("a2609", '1', 1, 4000, "P1", "0")}, {Leg("a2611", '3', 1, 3900, "P1")},
        {Leg("a2609", '1', 1, 4000, "P2", "0"), true}, {Leg("a2611", '3', 1, 3900, "P2"), true}},
       0, 0, 2, '1', 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedStore s;
    // BeginList takes the number of details announced, so the last AddDetail is the one that
    // returns true.
    s.BeginList(static_cast<int>(c.steps.size()));
    bool ended = false;
    // ended is overwritten at each step, so only the last detail's result is checked.
    for (const Step& st : c.steps) ended = s.AddDetail(st.d, "a2609", "a2611", st.closingTraded, "20260309");
    EXPECT_TRUE(ended) << "the last detail ends the list";
    EXPECT_EQ(s.Count(), c.combined);
    EXPECT_EQ(s.Waiting(), c.waiting);
    EXPECT_EQ(s.SingleCount(), c.singles);
    if (c.combined == 0) continue;
    KXTD_Position p{};
    ASSERT_TRUE(s.Get(kSpread, c.direction, '1', &p));
    // Unary plus passes the field to EXPECT_EQ as a plain integer value.
    EXPECT_EQ(+p.m_nVolume, c.volume);
    EXPECT_EQ(+p.m_nClosable, c.volume);
    EXPECT_EQ(+p.m_nTodayVolume, c.volume);
    EXPECT_DOUBLE_EQ(p.m_dOpenPrice, c.openDifference);
    EXPECT_STREQ(p.m_szContract, kSpread);
  }
}

TEST(CombinedStoreTest, ShouldAverageSingleLegsByUnitAndVolume) {
  CombinedStore s;
  s.BeginList(4);
  s.AddDetail(Leg("a2609", '1', 1, 4000, "P1", "0"), "a2609", "a2611", false, "20260309");
  s.AddDetail(Leg("a2611", '3', 1, 3900, "P1"), "a2609", "a2611", false, "20260309");
  // The second pair opened on 20260306, before the "today" passed to AddDetail, so it adds volume
  // but no today volume.
  s.AddDetail(Leg("a2609", '1', 3, 4040, "P2", "0", "20260306"), "a2609", "a2611", false, "20260309");
  s.AddDetail(Leg("a2611", '3', 3, 3900, "P2", "", "20260306"), "a2609", "a2611", false, "20260309");
  KXTD_Position leg{};
  ASSERT_TRUE(s.FindSingle("a2609", '1', '1', kSpread, &leg));
  EXPECT_EQ(+leg.m_nVolume, 4);
  EXPECT_EQ(+leg.m_nTodayVolume, 1) << "only the first pair opened today";
  EXPECT_DOUBLE_EQ(leg.m_dOpenPrice, 4030);  // (4000 x 1 + 4040 x 3) / 4
  EXPECT_FALSE(s.FindSingle("a2609", '3', '1', kSpread, &leg));
  EXPECT_FALSE(s.FindSingle("a2609", '1', '1', "SP a2609&a2701", &leg));
  KXTD_Position c{};
  ASSERT_TRUE(s.Get(kSpread, '1', '1', &c));
  // The combined open difference uses the averaged long leg: 4030 - 3900 = 130.
  EXPECT_DOUBLE_EQ(c.m_dOpenPrice, 130);
}

TEST(CombinedStoreTest, ShouldHoldClosableVolumeForCloseOrdersAndGiveItBack) {
  CombinedStore s;
  s.BeginList(2);
  s.AddDetail(Leg("a2609", '1', 3, 4000, "P1", "0"), "a2609", "a2611", false, "20260309");
  s.AddDetail(Leg("a2611", '3', 3, 3900, "P1"), "a2609", "a2611", false, "20260309");
  struct Case {
    const char* what;
    int hold, giveBack;
    int closable;
  };
  // The cases share one store, so each starts from the previous closable: 3 - 1 = 2, then 2 + 1 =
  // 3, then holding 5 clamps at 0, then giving back 9 stops at the volume, 3.
  const Case cases[] = {{"a close order of 1", 1, 0, 2}, {"a cancel of 1", 0, 1, 3}, {"more than held", 5, 0, 0},
                        {"a cancel never beyond the volume", 0, 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.HoldClosable(kSpread, '1', '1', c.hold);
    s.GiveBack(kSpread, '1', '1', c.giveBack);
    s.HoldClosable(kSpread, '3', '1', 1);  // another direction holds nothing of this one
    KXTD_Position p{};
    ASSERT_TRUE(s.Get(kSpread, '1', '1', &p));
    EXPECT_EQ(+p.m_nClosable, c.closable);
    EXPECT_EQ(+p.m_nVolume, 3);
  }
  // After Finish, closable is the volume 3 less the 2 listed for this direction, which is 1.
  s.Finish({{kSpread, '1', '1', 2}, {kSpread, '3', '1', 3}});
  KXTD_Position p{};
  ASSERT_TRUE(s.Get(kSpread, '1', '1', &p));
  EXPECT_EQ(+p.m_nClosable, 1);
  EXPECT_EQ(+p.m_nTodayClosable, 1);
}

TEST(CombinedStoreTest, ShouldWriteTheColumnsOfARow) {
  struct Case {
    double open;
    std::optional<double> current;
    double profit;
    std::vector<std::string> texts;  // open difference, current difference, profit
  };
  // An integral open difference prints without decimals; other values print with two. A missing
  // current difference prints "0.00". A value that rounds to zero prints without a minus sign.
  const Case cases[] = {
      {100, 130, 300, {"100", "130", "300"}},
      {99.5, 12.25, -40.126, {"99.50", "12.25", "-40.13"}},
      {0, std::nullopt, 0, {"0", "0.00", "0.00"}},
      {-0.001, -0.001, -0.001, {"0", "0.00", "0.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    CombinedRow r;
    r.name = kSpread;
    r.direction = '3';
    r.hedge = '3';
    r.volume = 2;
    r.closable = 1;
    r.openDifference = c.open;
    r.currentDifference = c.current;
    r.profit = c.profit;
    const auto columns = CombinedColumns(r);
    ASSERT_EQ(columns.size(), kCombinedColumns);
    // Direction '3' maps to the short text and hedge '3' to kHedgeText.
    EXPECT_EQ(columns[1], ptext::kShortText);
    EXPECT_EQ(columns[2], "2");
    EXPECT_EQ(columns[3], "1");
    EXPECT_EQ((std::vector<std::string>{columns[4], columns[5], columns[6]}), c.texts);
    EXPECT_EQ(columns[7], ptext::kHedgeText);
  }
}

TEST(CombinedStoreTest, ShouldValueTheLegsForTheRowsOfTheView) {
  CombinedStore s;
  s.BeginList(2);
  s.AddDetail(Leg("a2609", '1', 1, 4000, "P1", "0"), "a2609", "a2611", false, "20260309");
  s.AddDetail(Leg("a2611", '3', 1, 3900, "P1"), "a2609", "a2611", false, "20260309");
  s.RevalueLegs("a2609", 4050, 0);
  // The third argument is the fall-back price. It values the leg's profit but gives no current
  // difference.
  s.RevalueLegs("a2611", 0, 3920);  // no last price: the fall-back
  auto rows = s.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, kSpread);
  EXPECT_EQ(rows[0].volume, 1);
  EXPECT_DOUBLE_EQ(rows[0].openDifference, 100);
  // Long leg (4050 - 4000) x 10 = 500, short leg (3900 - 3920) x 10 = -200.
  EXPECT_DOUBLE_EQ(rows[0].profit, 300);
  EXPECT_FALSE(rows[0].currentDifference) << "the fall-back is no last price of the leg";
  s.RevalueLegs("a2611", 3920, 0);
  ASSERT_TRUE(s.Rows()[0].currentDifference);
  // With both last prices known, the current difference is 4050 - 3920 = 130.
  EXPECT_DOUBLE_EQ(*s.Rows()[0].currentDifference, 130);
  s.RevalueLegs("a2609", 0, 0);
  // The short leg keeps its -200; the long leg, now without any price, adds nothing.
  EXPECT_DOUBLE_EQ(s.Rows()[0].profit, -200) << "a leg without any price loses its profit";
}

// The list answer through the engine, with an arbitrage contract and its legs in the contract
// store.
class CombinedFlowTest : public TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    // Both legs and the spread are registered on exchange 2 with unit 10; only the spread is
    // marked as arbitrage.
    for (const char* leg : {"a2609", "a2611"}) {
      ContractFacts f;
      f.exchange = 2;
      f.exchangeCode = leg;
      f.unit = 10;
      table.Put(leg, f);
    }
    ContractFacts spread;
    spread.exchange = 2;
    spread.exchangeCode = kSpread;
    spread.unit = 10;
    spread.arbitrage = true;
    table.Put(kSpread, spread);
    Books().UseContracts(&table);
    LogIn();
    // The login answer sets trade type 0, under which the engine asks the server for combined
    // positions.
    Deliver("35=11050|10901=Y|11002=0|10001=12345678|");
    // Binds api to impl so the host-side calls reach this engine. TearDown unbinds it before
    // removing the contract table.
    CTradeUserImpl::BindApi(api, impl.get());
  }
  void TearDown() override {
    CTradeUserImpl::BindApi(api, nullptr);
    Books().UseContracts(nullptr);
    TradeFixture::TearDown();
  }
  // A close order on the spread that rests at the exchange.
  void RestingClose(const char* orderNo, const char* exchangeNo, int volume) {
    KXTD_Order o = MakeOrder(kSpread, '3', "1", volume, 100);
    std::strcpy(o.m_szOrderNo, orderNo);
    std::strcpy(o.m_szExchangeNo, exchangeNo);
    // Status 3 with the full volume remaining marks the order as resting. Its exchange number lets
    // a detail that names no combination be matched to it.
    o.m_nStatus = 3;
    o.m_nRemaining = volume;
    Books().AddOrder(o);
  }
  std::vector<int> Results(int type) {
    std::vector<int> v;
    for (const Received& m : ospi.Messages())
      if (m.type == type) v.push_back(m.result);
    return v;
  }
  ContractTable table;
  CTradeUserApi api;
};

TEST_F(CombinedFlowTest, ShouldBuildCombinedPositionsFromTheListAndHoldRestingCloses) {
  RestingClose("S7", "E7", 1);
  Deliver({"35=18998|10901=Y|10029=4|10908=OPILISTKX|",
           // The first leg names its combination.
           "35=18998|10035=a2609|10038=1|10036=1|10087=2|16073=4000|10064=T1|10383=20260309|16074=SP a2609&a2611|"
           "16117=P1|16118=0|10062=E1|",
           // The second does not: its order (E7, the resting close) names it.
           "35=18998|10035=a2611|10038=3|10036=1|10087=2|16073=3900|10064=T2|10383=20260309|16117=P1|10062=E7|",
           // Neither a name nor an order: dropped.
           "35=18998|10035=a2609|10038=1|10036=1|10087=5|16073=4000|16117=P9|10062=E404|",
           "35=18998|10035=a2701|10038=1|10036=1|10087=5|16073=4000|16074=SP a2609&a2611|16117=P9|"});
  // The header and the first three records answer 0. The fourth and last announced record answers
  // 1, ending the list. That record's contract a2701 is outside the name and is dropped, as is the
  // E404 detail.
  EXPECT_EQ(Results(18998), (std::vector<int>{0, 0, 0, 0, 1}));
  EXPECT_EQ(Books().Combined().Waiting(), 0);
  KXTD_Position c{};
  ASSERT_TRUE(Books().Combined().Get(kSpread, '1', '1', &c));
  // Each leg detail carries volume 2 (field 10087), so the combined position holds 2.
  EXPECT_EQ(+c.m_nVolume, 2);
  EXPECT_EQ(+c.m_nClosable, 1) << "the resting close order holds one lot";
  EXPECT_EQ(std::count(ospi.notifies.begin(), ospi.notifies.end(), 4), 1);

  char leg[] = "a2611", name[64] = "SP a2609&a2611", other[] = "SP a2609&a2701";
  std::unique_ptr<KXTD_Position> single(api.GetArbiTradeSinglePosition(leg, 1, 1, name));
  ASSERT_TRUE(single);
  EXPECT_EQ(+single->m_nVolume, 2);
  EXPECT_EQ(+single->m_nUnit, 10);
  EXPECT_DOUBLE_EQ(single->m_dOpenPrice, 3900);
  // Only the direction argument 1 finds the short leg a2611.
  EXPECT_EQ(api.GetArbiTradeSinglePosition(leg, 0, 1, name), nullptr) << "the leg is short";
  EXPECT_EQ(api.GetArbiTradeSinglePosition(leg, 1, 1, other), nullptr);
  char first[64], second[64];
  api.DivideCombinName(name, first, second);
  EXPECT_STREQ(first, "a2609");
  EXPECT_STREQ(second, "a2611");

  // A price of a leg values it.
  api.UpdateContractPrice(leg, 3880, 0);
  ASSERT_EQ(Books().Combined().Rows().size(), 1u);
  EXPECT_DOUBLE_EQ(Books().Combined().Rows()[0].profit, 400);  // short leg: (3900 - 3880) x 2 x 10

  // The view: one row per combined position, its record as the row's data.
  platform::ListView view;
  HWND handle = view.Handle(), none = nullptr;
  // The second call has a null handle and leaves the view at one row.
  api.ListArbiOPI(handle);
  api.ListArbiOPI(none);
  ASSERT_EQ(view.RowCount(), 1u);
  const platform::ListView::Row row = view.RowAt(0);
  // The current difference is "0.00" because leg a2609 has no price yet. The profit of 400 comes
  // only from the short leg.
  EXPECT_EQ(row.columns, (std::vector<std::string>{kSpread, ptext::kLongText, "2", "1", "100", "0.00", "400",
                                                   ptext::kSpeculationText}));
  ASSERT_EQ(row.itemData.size(), sizeof(KXTD_Position));
  EXPECT_STREQ(reinterpret_cast<const KXTD_Position*>(row.itemData.data())->m_szContract, kSpread);

  // A header that is not "Y" and a record nobody announced change nothing.
  Deliver(std::vector<std::string>{"35=18998|10901=N|10902=-1|", "35=18998|10035=a2609|10038=1|10087=1|16074=SP a2609&a2611|"});
  EXPECT_EQ(Results(18998).back(), -1);
  EXPECT_EQ(Books().Combined().Count(), 1);
  // An empty list empties the store at once.
  Deliver("35=18998|10901=Y|10029=0|");
  EXPECT_EQ(Results(18998).back(), 1);
  EXPECT_EQ(Books().Combined().Count(), 0);
}

TEST_F(CombinedFlowTest, ShouldHoldTheCombinationWhileACloseOrderRestsAtTheExchange) {
  Deliver({"35=18998|10901=Y|10029=2|",
           "35=18998|10035=a2609|10038=1|10036=1|10087=3|16073=4000|16074=SP a2609&a2611|16117=P1|16118=0|",
           "35=18998|10035=a2611|10038=3|10036=1|10087=3|16073=3900|16074=SP a2609&a2611|16117=P1|"});
  auto closable = [this] {
    KXTD_Position c{};
    Books().Combined().Get(kSpread, '1', '1', &c);
    return +c.m_nClosable;
  };
  ASSERT_EQ(closable(), 3);
  // The offset "1" makes this a close of 2 lots against the combination's 3.
  const std::string local = Place(MakeOrder(kSpread, '3', "1", 2, 100));
  Deliver({WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local),
           "35=16850|10901=Y|10051=S1|10062=E1|10035=SP a2609&a2611|10038=3|10039=1|10036=1|10057=2|10058=100|"});
  EXPECT_EQ(closable(), 1);
  // The same push again holds nothing more; the exchange's cancel gives the lots back.
  Deliver("35=16850|10901=Y|10051=S1|10062=E1|10035=SP a2609&a2611|10038=3|10039=1|10036=1|10057=2|10058=100|");
  EXPECT_EQ(closable(), 1);
  // The cancel of 2 lots (10063=2) gives both back, restoring 3.
  Deliver("35=11850|10901=Y|10051=S1|10062=E1|10063=2|");
  EXPECT_EQ(closable(), 3);
  // An opening order on the combination holds nothing.
  const std::string open = Place(MakeOrder(kSpread, '3', "0", 1, 100));
  Deliver({WithLocal("35=11750|10901=Y|10067={L}|10051=S2|", open),
           "35=16850|10901=Y|10051=S2|10062=E2|10035=SP a2609&a2611|10038=3|10039=0|10036=1|10057=1|10058=100|"});
  EXPECT_EQ(closable(), 3);
}

TEST_F(CombinedFlowTest, ShouldAskForCombinedPositionsOnAFillOfKindFourExceptUnderTradeTypeThree) {
  struct Case {
    const char* tradeType;
    size_t asked;
  };
  const Case cases[] = {{"0", 1}, {"3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tradeType);
    // Each case resets the trade type through a fresh login answer before counting requests.
    Deliver(std::string("35=11050|10901=Y|10001=12345678|11002=") + c.tradeType + "|");
    const size_t before = SentOf("18997").size(), positions = SentOf("11300").size();
    Deliver(std::string("35=11950|10901=Y|10051=S1|10062=E1|10064=T") + c.tradeType +
            "|10035=a2609|10038=1|10039=0|10036=1|10059=1|10060=4000|10096=4|");
    // Every fill asks for positions again (and with them for combined positions), except
    // where the local books answer them.
    const size_t again = SentOf("11300").size() - positions;
    // Each new position request (11300) adds one combined request (18997). Only trade type "0"
    // sends one more directly for the fill of kind 4 (10096=4).
    EXPECT_EQ(SentOf("18997").size() - before, c.asked + again);
  }
}

}  // namespace
}  // namespace kx::engine::testing
