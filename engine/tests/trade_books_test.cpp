// Positions, fills, funds, bank balances and the local books: the arithmetic that turns lists,
// fills and prices into what the host reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Funds.h"
#include "LocalBooks.h"
#include "Positions.h"
#include "SafeText.h"
#include "kxtrade/TradeMsg.h"

namespace kx::engine {
namespace {

// Builds a listed long or short position with hedge '1'; the volume also sets the closable volume
// and the position price also sets the open price, so cases below that close or revalue start from
// a fully closable position.
KXTD_Position Pos(const char* contract, char direction, int volume, double positionPrice, double valuation = 0,
                  double mtm = 0) {
  KXTD_Position p{};
  std::strcpy(p.m_szContract, contract);
  p.m_cDirection = direction;
  p.m_cHedge = '1';
  p.m_nVolume = p.m_nClosable = volume;
  p.m_dPositionPrice = p.m_dOpenPrice = positionPrice;
  p.m_dValuationPrice = valuation;
  p.m_dMtmProfit = mtm;
  return p;
}

// Builds a fill with exchange order number "E1"; fills given the same number are treated by
// FillStore as one fill, so tests pass a new number when they need a second fill.
KXTD_Match Fill(const char* contract, char direction, char offset, int volume, double price, const char* no = "T1") {
  KXTD_Match m{};
  std::strcpy(m.m_szContract, contract);
  std::strcpy(m.m_szFillNo, no);
  std::strcpy(m.m_szExchangeOrderNo, "E1");
  m.m_cDirection = direction;
  m.m_cOffset = offset;
  m.m_cHedge = '1';
  m.m_nVolume = volume;
  m.m_dPrice = price;
  return m;
}

TEST(PositionStoreTest, ShouldDeriveTheUnitFromTheProfitOnlyWhenItCan) {
  struct Case {
    const char* what;
    char direction;
    double valuation, position, mtm;
    int volume, knownUnit, unit;
  };
  // Derived example: a short valued at 100 against a position price of 110 gives the same
  // difference of 10 as the long, so both derive 10. A known unit of 5 from the contract facts
  // wins over the derived 10, and a zero difference or zero volume leaves the unit at 0.
  const Case cases[] = {
      {"long: trunc(200 / 10 + 0.05) / 2", '1', 110, 100, 200, 2, 0, 10},
      {"short: the difference is reversed", '3', 100, 110, 200, 2, 0, 10},
      {"no price difference: nothing to divide by", '1', 100, 100, 200, 2, 0, 0},
      {"no volume", '1', 110, 100, 200, 0, 0, 0},
      {"the contract store knows it", '1', 110, 100, 200, 2, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionStore s;
    s.BeginList(1);
    // A zero knownUnit means no contract facts at all, not facts with a zero unit.
    std::optional<ContractFacts> facts;
    if (c.knownUnit) {
      facts = ContractFacts{};
      facts->unit = c.knownUnit;
      facts->displayName = "copper";
    }
    // BeginList(1) announced one record, so this record completes the list and ListRecord reports
    // true.
    EXPECT_TRUE(s.ListRecord(Pos("cu2606", c.direction, c.volume, c.position, c.valuation, c.mtm), facts, 0, 0, {}));
    KXTD_Position out{};
    ASSERT_TRUE(s.Get(PositionKey("cu2606", c.direction, '1'), &out));
    EXPECT_EQ(+out.m_nUnit, c.unit);
    // The display name is copied only from contract facts; without them it stays empty.
    EXPECT_STREQ(out.m_szDisplayName, c.knownUnit ? "copper" : "");
  }
}

TEST(PositionStoreTest, ShouldKeepTheLaterRecordOfAKeyAndCountItsProfitOnce) {
  PositionStore s;
  // Two records are announced; ListRecord returns false until the second arrives, and the snapshot
  // is only published then.
  s.BeginList(2);
  EXPECT_FALSE(s.ListRecord(Pos("cu2606", '1', 1, 100, 0, 50), std::nullopt, 0, 0, {}));
  EXPECT_FALSE(s.GetSnapshot(PositionKey("cu2606", '1', '1'), nullptr)) << "the snapshot waits for the list";
  EXPECT_TRUE(s.ListRecord(Pos("cu2606", '1', 3, 100, 0, 70), std::nullopt, 0, 0, {}));
  EXPECT_EQ(s.Count(), 1);
  // The second record of the same key replaces the first, so the total is 70 rather than 50 + 70 =
  // 120.
  EXPECT_DOUBLE_EQ(s.Total(), 70.0);
  KXTD_Position out{};
  ASSERT_TRUE(s.GetSnapshot(PositionKey("cu2606", '1', '1'), &out));
  EXPECT_EQ(+out.m_nVolume, 3);
  // Starting a list of zero records completes it at once, clearing both the store and its
  // snapshot.
  s.BeginList(0);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_FALSE(s.GetSnapshot(PositionKey("cu2606", '1', '1'), &out)) << "an empty list empties the snapshot";
  EXPECT_DOUBLE_EQ(s.Total(), 0.0);
}

TEST(PositionStoreTest, ShouldMovePositionsByFillsInTheStoreAndTheSnapshot) {
  struct Case {
    const char* what;
    int heldVolume;  // long position held before, 0 none
    KXTD_Match fill;
    bool exists;
    int volume;
    double price;
  };
  // Averaging example: 1 lot at 100 plus an opening fill of 1 at 110 gives (100 + 110) / 2 = 105
  // over 2 lots. A sell ('3') closing 1 of 3 long lots leaves the volume at 3; only a close of all
  // 3 removes the key. A buy ('1') close targets the short side, so the long stays.
  const Case cases[] = {
      {"opening fill averages the prices", 1, Fill("cu2606", '1', '0', 1, 110), true, 2, 105},
      {"opening fill without a position opens one", 0, Fill("cu2606", '1', '0', 2, 110), true, 2, 110},
      {"a smaller closing fill waits for the next list", 3, Fill("cu2606", '3', '1', 1, 120), true, 3, 100},
      {"a closing fill of the whole volume removes it", 3, Fill("cu2606", '3', '1', 3, 120), false, 0, 0},
      {"a closing fill of the other side leaves it", 3, Fill("cu2606", '1', '1', 3, 120), true, 3, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionStore s;
    // With nothing held, a list of zero records makes the store complete and empty before the
    // fill.
    s.BeginList(c.heldVolume ? 1 : 0);
    if (c.heldVolume) s.ListRecord(Pos("cu2606", '1', c.heldVolume, 100), std::nullopt, 0, 0, {});
    s.ApplyFill(c.fill, 10, "copper");
    const std::string key = PositionKey("cu2606", '1', '1');
    KXTD_Position live{}, snap{};
    EXPECT_EQ(s.Get(key, &live), c.exists);
    // The snapshot must agree with the live store on whether the key exists after any fill.
    EXPECT_EQ(s.GetSnapshot(key, &snap), c.exists);
    if (!c.exists) continue;
    EXPECT_EQ(+live.m_nVolume, c.volume);
    EXPECT_DOUBLE_EQ(+live.m_dPositionPrice, c.price);
    EXPECT_DOUBLE_EQ(+live.m_dOpenPrice, c.price);
    EXPECT_EQ(+snap.m_nVolume, c.volume);
  }
}

TEST(PositionStoreTest, ShouldRevalueByPriceAndDropTheProfitWithoutAnyPrice) {
  PositionStore s;
  s.BeginList(2);
  KXTD_Position lng = Pos("cu2606", '1', 2, 100, 100, 0);
  lng.m_nUnit = 5;
  KXTD_Position sht = Pos("cu2606", '3', 1, 120, 100, 100);
  sht.m_nUnit = 5;
  s.ListRecord(lng, std::nullopt, 0, 0, {});
  s.ListRecord(sht, std::nullopt, 0, 0, {});
  // Before any price the total is the sum of the listed profits, 0 for the long plus 100 for the
  // short.
  EXPECT_DOUBLE_EQ(s.Total(), 100.0);
  // Long: (110 - 100) x 2 x 5 = 100; short: (120 - 110) x 1 x 5 = 50.
  EXPECT_DOUBLE_EQ(s.Revalue("cu2606", 110, 0, 1), 100.0 + 50.0 - 100.0);
  // Revalue returns the change of the total, 150 - 100 = 50, while Total holds the new sum.
  EXPECT_DOUBLE_EQ(s.Total(), 150.0);
  KXTD_FloatingValue fv{};
  ASSERT_TRUE(s.Floating(PositionKey("cu2606", '1', '1'), &fv));
  EXPECT_DOUBLE_EQ(fv.m_dMtmProfit, 100.0);
  EXPECT_DOUBLE_EQ(fv.m_dPositionValue, 2 * 5 * 110.0);
  // Neither a price nor a fall-back: the floating profit goes, the total falls by it.
  EXPECT_DOUBLE_EQ(s.Revalue("cu2606", 0, 0, 1), -150.0);
  EXPECT_DOUBLE_EQ(s.Total(), 0.0);
  // Recounting from every stored position must match the running total kept by Revalue.
  EXPECT_DOUBLE_EQ(s.RecountTotal(), 0.0);
}

TEST(PositionStoreTest, ShouldHoldTheClosableVolumeAnOrderWouldClose) {
  struct Case {
    const char* what;
    const char* offset;
    int exchange, today, volume;
    int closable, todayClosable;
  };
  // A long position of 5 lots, `today` of them opened today; a sell order of `volume`.
  const Case cases[] = {
      {"close on exchange 0 leaves the today part", "1", 0, 2, 2, 3, 2},
      {"close of all-today lots", "1", 1, 5, 2, 3, 3},
      {"close beyond the old lots takes today's", "1", 1, 2, 4, 1, 1},
      {"close of more than is held", "1", 1, 2, 9, 0, 0},
      {"close today", "2", 1, 2, 1, 4, 1},
      {"an opening order holds nothing", "0", 1, 2, 1, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionStore s;
    s.BeginList(1);
    KXTD_Position p = Pos("cu2606", '1', 5, 100);
    p.m_nTodayVolume = p.m_nTodayClosable = c.today;
    s.ListRecord(p, std::nullopt, 0, 0, {});
    // The order sells ('3'), which closes the long key ('1') read back below.
    s.HoldClosable("cu2606", '3', '1', c.offset, c.volume, c.exchange);
    KXTD_Position out{}, snap{};
    ASSERT_TRUE(s.Get(PositionKey("cu2606", '1', '1'), &out));
    ASSERT_TRUE(s.GetSnapshot(PositionKey("cu2606", '1', '1'), &snap));
    EXPECT_EQ(+out.m_nClosable, c.closable);
    EXPECT_EQ(+out.m_nTodayClosable, c.todayClosable);
    EXPECT_EQ(+snap.m_nClosable, c.closable);
  }
}

TEST(PositionStoreTest, ShouldCountStockVolumeByExchange) {
  PositionStore s;
  // Stock example: 5 lots with 2 closable today; exchanges 0 and 101 count 5 - 2 = 3, exchange 1
  // counts all 5, and an unheld code counts 0.
  s.BeginList(1);
  KXTD_Position p = Pos("600000", '1', 5, 10);
  p.m_nTodayClosable = 2;
  s.ListRecord(p, std::nullopt, 0, 0, {});
  EXPECT_EQ(s.StockOpiVol("600000", 0), 3);
  EXPECT_EQ(s.StockOpiVol("600000", 101), 3);
  EXPECT_EQ(s.StockOpiVol("600000", 1), 5);
  EXPECT_EQ(s.StockOpiVol("600001", 1), 0);
}

TEST(FillStoreTest, ShouldKeepEachFillOnceAndRefuseIndexesOutsideTheList) {
  FillStore f;
  EXPECT_TRUE(f.Add(Fill("cu2606", '1', '0', 1, 100, "T1")));
  // A second fill with number "T1" is refused and Count stays unchanged.
  EXPECT_FALSE(f.Add(Fill("cu2606", '1', '0', 1, 100, "T1")));
  EXPECT_TRUE(f.Add(Fill("cu2606", '1', '0', 1, 100, "T2")));
  EXPECT_EQ(f.Count(), 2);
  KXTD_Match m{};
  // At accepts only indexes from 0 to Count() - 1; 2 and -1 are refused.
  EXPECT_TRUE(f.At(1, &m));
  EXPECT_FALSE(f.At(2, &m));
  EXPECT_FALSE(f.At(-1, &m));
  // Beginning a list drops the fills added before, so T2 is gone and the count falls to 1 once T1
  // is listed again with new terms.
  f.BeginList(2);
  EXPECT_FALSE(f.ListRecord(Fill("cu2606", '1', '0', 1, 100, "T1")));
  EXPECT_TRUE(f.ListRecord(Fill("cu2606", '3', '1', 4, 101, "T1")));
  EXPECT_EQ(f.Count(), 1) << "a known fill takes the new terms";
  ASSERT_TRUE(f.At(0, &m));
  EXPECT_EQ(+m.m_nVolume, 4);
}

// Builds a successful funds answer: 10022 equity, 10021 available, 10024 floating profit, 10027
// margin and 10015 order margin, each passed as text.
std::unique_ptr<CTradeMsg> FundsAnswer(const char* equity, const char* available, const char* floating,
                                       const char* margin = "0", const char* orderMargin = "0") {
  auto m = std::make_unique<CTradeMsg>();
  m->AddField(10901, "Y");
  m->AddField(10022, equity);
  m->AddField(10021, available);
  m->AddField(10024, floating);
  m->AddField(10027, margin);
  m->AddField(10015, orderMargin);
  m->AddField(10016, "0");
  return m;
}

TEST(FundsBookTest, ShouldCountFloatingProfitInTheAvailableFundsByMode) {
  struct Case {
    int mode;
    const char* floating;  // F of the answer
    double t;              // the new total
    const char* available;
  };
  // The available funds start from the received 1000 less its F and add the new total T by mode:
  // mode 1 counts all of T (1000 - 200 - 50 = 750); mode 2 counts only losses (F 100, T -150 gives
  // 850); mode 3 counts only a gain of T (F 200, T 60 gives 860, T -50 gives 800); modes 0 and 4
  // keep 1000.
  const Case cases[] = {
      {2, "-100", -150, "950.00"}, {2, "100", -150, "850.00"}, {2, "100", 40, "1000.00"},
      {3, "200", -50, "800.00"},   {3, "200", 60, "860.00"},   {3, "-20", 60, "1060.00"},
      {1, "200", -50, "750.00"},   {4, "200", -50, "1000.00"}, {0, "200", -50, "1000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " F " << c.floating << " T " << c.t);
    FundsBook b;
    b.SetMode(c.mode);
    b.FromAnswer(*FundsAnswer("20000", "1000", c.floating), "u1", 0);
    b.Recompute(c.t);
    const KXTD_Money m = b.Get();
    EXPECT_STREQ(m.m_szAvailable, c.available);
    EXPECT_STREQ(m.m_szFloatingProfit, Fmt("%.2f", c.t).c_str());
    // Equity swaps the server's floating profit for the new total: 20000 - F + T.
    EXPECT_STREQ(m.m_szCurrentEquity, Fmt("%.2f", 20000 - std::strtod(c.floating, nullptr) + c.t).c_str());
    EXPECT_STREQ(m.m_szAvailableReceived, "1000") << "what the server sent stays";
    EXPECT_EQ(+m.m_nFloatingMode, c.mode);
  }
}

TEST(FundsBookTest, ShouldComputeTheUsageRateOnlyAgainstAnEquity) {
  FundsBook b;
  b.FromAnswer(*FundsAnswer("20000", "1000", "0", "3000", "1000"), "u1", 0);
  // Margin 3000 plus order margin 1000 over equity 20000 gives 20%; an equity of 0.5 or an empty
  // field yields "0.00" with no percent sign.
  EXPECT_STREQ(b.Get().m_szUsageRate, "20.00%");
  EXPECT_STREQ(b.Get().m_szOrderMargin, "1000.00");
  b.FromAnswer(*FundsAnswer("0.5", "1000", "0", "3000", "1000"), "u1", 0);
  EXPECT_STREQ(b.Get().m_szUsageRate, "0.00");
  b.FromAnswer(*FundsAnswer("", "1000", "0", "3000", "1000"), "u1", 0);
  EXPECT_STREQ(b.Get().m_szUsageRate, "0.00");
}

TEST(FundsBookTest, ShouldCountOnlyForeignLossesUnderModeTwo) {
  FundsBook b;
  b.SetMode(2);
  b.FromAnswer(*FundsAnswer("50000", "10000", "0"), "u1", 2);
  // A loss of 300 in the first currency and a gain of 200 in the second.
  b.RecomputeForeign(-100, {-300, 200, 0, 0, 0, 0});
  // Under mode 2 only the first currency's loss of 300 reduces the 10000; the 200 gain leaves it.
  EXPECT_STREQ(b.Get().m_szAvailable, "9700.00");
  // The loss halves: only its change counts again.
  b.RecomputeForeign(50, {-150, 200, 0, 0, 0, 0});
  EXPECT_STREQ(b.Get().m_szAvailable, "9850.00");
  b.SetMode(3);
  b.RecomputeForeign(50, {-150, 300, 0, 0, 0, 0});
  // Under mode 3 the second currency's gain rising from 200 to 300 adds 100 to the 9850.
  EXPECT_STREQ(b.Get().m_szAvailable, "9950.00");
}

TEST(BankStoreTest, ShouldAdjustOnlyAPositiveBalanceThatStaysPositive) {
  struct Case {
    const char* what;
    const char* balance;
    double delta;
    float after;
  };
  // A withdrawal that would take 400 below zero leaves the balance untouched; a zero or negative
  // balance also takes no deposit.
  const Case cases[] = {
      {"out of 400 for 500", "400", -500, 400.0f}, {"out of 1000 for 500", "1000", -500, 500.0f},
      {"in to 1000", "1000", 250, 1250.0f},        {"in to nothing", "0", 250, 0.0f},
      {"in to a negative", "-5", 250, -5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BankStore b;
    b.BeginAccounts(1);
    KXTD_BankAccount a{};
    std::strcpy(a.m_szBankCode, "B1");
    std::strcpy(a.m_szBalance, c.balance);
    EXPECT_TRUE(b.AccountRecord(a));
    b.AdjustBalance("B1", c.delta);
    // Balance of an unknown bank code reads as 0.
    b.AdjustBalance("B2", c.delta);  // no such account: nothing
    EXPECT_FLOAT_EQ(b.Balance("B1"), c.after);
    EXPECT_FLOAT_EQ(b.Balance("B2"), 0.0f);
  }
}

// Gives long and short sides the same rate and amount, and uses one amount for opening, closing
// and today's closing commission.
ContractRates Rates(double longRate, double longAmount, double openAmount) {
  ContractRates r;
  r.longRate = r.shortRate = longRate;
  r.longAmount = r.shortAmount = longAmount;
  r.openAmount = openAmount;
  r.closeAmount = openAmount;
  r.todayAmount = openAmount;
  return r;
}

TEST(LocalBooksTest, ShouldMatchClosingFillsAgainstOpenLotsInArrivalOrder) {
  LocalBooks b;
  auto lot = [](const char* date, int volume, double price, const char* no) {
    OpenLot l;
    l.contract = "cu2606";
    l.direction = '1';
    l.openDate = date;
    l.tradeNo = no;
    l.volume = volume;
    l.price = price;
    l.unit = 5;
    l.exchange = 1;
    return l;
  };
  b.AddLot(lot("20260308", 2, 100, "A"));
  b.AddLot(lot("20260309", 2, 110, "B"));
  // Sell 3 at 120: 2 from A ((120 - 100) x 5 x 2) and 1 from B ((120 - 110) x 5).
  EXPECT_DOUBLE_EQ(b.CloseFill("cu2606", '3', '1', '1', 1, "20260309", 3, 120), 200.0 + 50.0);
  const auto lots = b.Lots();
  EXPECT_EQ(lots[0].matched, 2);
  EXPECT_EQ(lots[1].matched, 1);
  const auto positions = b.Positions("20260309");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(+positions[0].m_nVolume, 1);
  EXPECT_EQ(+positions[0].m_nTodayVolume, 1);
}

TEST(LocalBooksTest, ShouldMatchCloseTodayOnlyAgainstTodaysLotsOnExchangeZero) {
  struct Case {
    char offset;
    int exchange;
    double profit;
  };
  // Yesterday's lot at 100, today's at 110; a sell of 1 at 120, unit 1.
  const Case cases[] = {{'2', 0, 10}, {'1', 0, 20}, {'2', 1, 20}, {'1', 1, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " on " << c.exchange);
    LocalBooks b;
    OpenLot old;
    old.contract = "cu2606";
    old.openDate = "20260308";
    old.volume = 1;
    old.price = 100;
    old.unit = 1;
    OpenLot fresh = old;
    fresh.openDate = "20260309";
    fresh.price = 110;
    b.AddLot(old);
    b.AddLot(fresh);
    EXPECT_DOUBLE_EQ(b.CloseFill("cu2606", '3', '1', c.offset, c.exchange, "20260309", 1, 120), c.profit);
  }
}

TEST(LocalBooksTest, ShouldGiveNoMaximumVolumeWithoutRatesUnitOrPrice) {
  LocalBooks b;
  BookEvent e;
  e.contract = "cu2606";
  e.unit = 10;
  e.price = 100;
  e.rates = Rates(0.5, 400, 100);  // 100 x 10 x 0.5 + 400 = 900 margin, 100 commission
  // Each lot needs 900 margin plus 100 commission, so 10000 affords exactly 10; negative funds
  // give 0, not a negative count.
  EXPECT_EQ(b.MaxVolume(e, 10000), std::optional<int>(10));
  EXPECT_EQ(b.MaxVolume(e, -5), std::optional<int>(0));
  BookEvent none = e;
  none.rates.reset();
  // No rates, all-zero rates, a zero unit or a NaN price leave nothing to divide by, so no answer
  // is given.
  EXPECT_EQ(b.MaxVolume(none, 10000), std::nullopt);
  BookEvent zero = e;
  zero.rates = Rates(0, 0, 0);
  EXPECT_EQ(b.MaxVolume(zero, 10000), std::nullopt);
  BookEvent noUnit = e;
  noUnit.unit = 0;
  EXPECT_EQ(b.MaxVolume(noUnit, 10000), std::nullopt);
  BookEvent noPrice = e;
  noPrice.price = std::nan("");
  EXPECT_EQ(b.MaxVolume(noPrice, 10000), std::nullopt);
}

TEST(LocalBooksTest, ShouldChargeOnlyTheLargerSideOfALargerSideContract) {
  LocalBooks b;
  b.BeginDetails(3);
  OpenLot lot;
  lot.contract = "cu2606";
  lot.volume = 1;
  b.DetailRecord(lot, 500, 0, 1, "cu");
  lot.contract = "cu2607";
  lot.direction = '3';
  b.DetailRecord(lot, 800, 0, 1, "cu");
  lot.contract = "rb2605";
  b.DetailRecord(lot, 300, 0, 0, "rb");
  BookEvent e;
  e.contract = "cu2606";
  e.variety = "cu";
  e.marginMode = 1;
  e.direction = '1';
  // The cu variety holds 500 long against 800 short, so only the short side is charged; rb, and a
  // variety with nothing held, charge either side.
  EXPECT_FALSE(b.ChargedSide(e)) << "the variety's short side holds more";
  e.direction = '3';
  EXPECT_TRUE(b.ChargedSide(e));
  BookEvent plain;
  plain.contract = "rb2605";
  plain.direction = '1';
  EXPECT_TRUE(b.ChargedSide(plain)) << "both sides count for other contracts";
  BookEvent unknown = e;
  unknown.variety = "al";
  unknown.direction = '1';
  EXPECT_TRUE(b.ChargedSide(unknown)) << "nothing held for it: nothing to compare";
  // On a tie exactly one side is charged.
  LocalBooks tie;
  tie.BeginDetails(2);
  lot.contract = "cu2606";
  lot.direction = '1';
  tie.DetailRecord(lot, 500, 0, 1, "cu");
  lot.direction = '3';
  tie.DetailRecord(lot, 500, 0, 1, "cu");
  e.direction = '1';
  const bool longSide = tie.ChargedSide(e);
  e.direction = '3';
  EXPECT_NE(longSide, tie.ChargedSide(e));
}

TEST(LocalBooksTest, ShouldMoveFrozenAmountsToUsedOnAFillAndBookItsProfit) {
  CTradeMsg server;
  server.AddField(10022, "100000");
  server.AddField(10021, "80000");
  server.AddField(10024, "0");
  LocalBooks b;
  b.SetMode(1);
  b.FromServerFunds(server);
  BookEvent e;
  e.contract = "cu2606";
  e.unit = 10;
  e.price = e.orderPrice = 100;
  e.volume = 2;
  e.rates = Rates(0.5, 400, 100);
  b.FreezeOrder("S1", e);  // 2 x 900 margin and 2 x 100 commission frozen
  // Freezing 2 lots takes 1800 margin and 200 commission from the 80000 available.
  EXPECT_DOUBLE_EQ(b.Available(), 80000 - 1800 - 200);
  e.volume = 1;
  b.BookFill("S1", e);  // one lot: its margin used, its commission paid
  // Booking one lot moves its 900 from frozen to used and its 100 from frozen to paid, so the
  // available funds do not move.
  EXPECT_DOUBLE_EQ(b.Available(), 80000 - 1800 - 200);
  e.volume = 1;
  b.ReleaseOrder("S1", e);  // the other lot cancelled
  // Releasing the unfilled lot returns its 900 and 100, leaving only the filled lot's amounts out.
  EXPECT_DOUBLE_EQ(b.Available(), 80000 - 900 - 100);
  CTradeMsg answer;
  b.FillFundsAnswer(answer);
  char v[128];
  answer.GetField(10022, v);
  EXPECT_STREQ(v, "99900.00") << "equity less the commission paid";
  answer.GetField(10027, v);
  EXPECT_STREQ(v, "900.00");
  answer.GetField(10065, v);
  // Tag 10065 reports the commission paid on the booked lot.
  EXPECT_STREQ(v, "100.00");
}

}  // namespace
}  // namespace kx::engine
