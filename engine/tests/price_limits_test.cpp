// The contract price store: prices by kind, the server's rise and fall limits and when they are
// asked for, positions valued at the reference price when no last price is known, and the
// queries a position list brings.
#include <gtest/gtest.h>

#include <cmath>

#include "SafeText.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

// Checks the store's rules case by case: kinds 0 to 6 are stored; kinds outside that range and
// prices that are not finite numbers are refused. Limits come only from SetLimits, and whether
// they are missing is judged against a given day.
TEST(PriceStoreTest, ShouldStoreKnownKindsOnlyAndLimitsOnlyFromTheServer) {
  PriceStore s;
  struct Case {
    const char* what;
    int kind;
    double price;
    bool stored;
  };
  const Case cases[] = {
      {"last price", 0, 100.5, true},        {"reference price", 5, 99, true},
      {"second reference", 6, 98, true},     {"a kind below 0", -1, 1, false},
      {"a kind above 6", 7, 1, false},       {"no number", 1, std::nan(""), false},
      {"an infinite price", 2, INFINITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Update reports whether the price was kept. Every case writes to the same contract, so the
    // kinds that were refused leave no trace in the Get below.
    EXPECT_EQ(s.Update("cu2606", c.price, c.kind), c.stored);
  }
  // An empty contract code is refused even when the kind and price are valid.
  EXPECT_FALSE(s.Update("", 1, 0)) << "a price needs a contract";
  KXTD_ContractPrice p{};
  ASSERT_TRUE(s.Get("cu2606", &p));
  EXPECT_STREQ(p.m_szContract, "cu2606");
  EXPECT_DOUBLE_EQ(p.m_dPrices[0], 100.5);
  // Kind 1 was never stored (its NaN was refused), so its slot reads zero.
  EXPECT_DOUBLE_EQ(p.m_dPrices[1], 0.0);
  EXPECT_DOUBLE_EQ(p.m_dPrices[5], 99.0);
  // The unary plus makes the field a plain value before it is compared. Until SetLimits runs, a
  // stored price carries the store's initial limit time.
  EXPECT_EQ(+p.m_tLimitTime, PriceStore::InitialLimitTime());
  EXPECT_FALSE(s.Get("CU2606", &p)) << "codes compare case by case";

  // A limit price the terminal feeds is a price, not the server's limit.
  s.Update("cu2606", 80000, 3);
  // Kind 3 is only a price slot, so Limits still returns nothing for the contract.
  EXPECT_FALSE(s.Limits("cu2606"));
  // Two local times on successive days, so limits set on the first count as missing on the second.
  const platform::LocalTime day{2026, 3, 9, 10, 0, 0, 0, 1}, next{2026, 3, 10, 9, 0, 0, 0, 2};
  // With no limits set yet, they count as missing on any day.
  EXPECT_TRUE(s.LimitsMissing("cu2606", day));
  s.SetLimits("cu2606", 82000, 61000, TimeOf(day));
  ASSERT_TRUE(s.Limits("cu2606"));
  EXPECT_DOUBLE_EQ(s.Limits("cu2606")->first, 82000);
  EXPECT_DOUBLE_EQ(s.Limits("cu2606")->second, 61000);
  EXPECT_FALSE(s.LimitsMissing("cu2606", day));
  EXPECT_TRUE(s.LimitsMissing("cu2606", next)) << "yesterday's limits are missing today";
  // A contract the store has never seen counts as missing its limits too.
  EXPECT_TRUE(s.LimitsMissing("rb2605", day));
  s.Update("rb2605", 3500, 0);
  // MissingLimits lists only the contracts that hold a price but have no limits for that day.
  // Copper got its limits on that day, so only rebar is left.
  EXPECT_EQ(s.MissingLimits(day), std::vector<std::string>{"rb2605"});
}

// An engine with contracts in its own contract store (the follow-up queries look there).
class PriceFlowTest : public TradeFixture {
 protected:
  // Logs in, answers the 11050 request with trade type 0, and loads two contracts on exchanges 1
  // and 2. Then it binds the public api to the engine, so api calls reach this fixture's engine.
  void SetUp() override {
    TradeFixture::SetUp();
    LogIn();
    Deliver("35=11050|10901=Y|11002=0|10001=12345678|10473=1|");
    Deliver({"35=13550|10901=Y|10029=2|10012=20260309|",
             "35=13550|10030=1|10035=cu2606|10476=cu2606|10052=copper|10140=5|10156=10|10413=1|10222=1|",
             "35=13550|10030=2|10035=rb2605|10476=rb2605|10052=rebar|10140=10|10156=1|10413=2|10222=1|"});
    CTradeUserImpl::BindApi(api, impl.get());
  }
  void TearDown() override {
    // The api is unbound before the base teardown runs, so it no longer refers to the engine
    // during or after that teardown.
    CTradeUserImpl::BindApi(api, nullptr);
    TradeFixture::TearDown();
  }
  size_t Sent(const std::string& type, int tag, const std::string& value) {
    size_t n = 0;
    // The comparison adds 1 for each sent body whose field holds the value and 0 otherwise.
    for (const std::string& body : SentOf(type)) n += FieldIn(body, tag) == value;
    return n;
  }
  CTradeUserApi api;
};

// The list brings long 2 lots x 5 at 100, so the mark-to-market profit is (price - 100) x 10. With
// a last price of 110 that is 100, and with a reference price of 104 alone it is 40. Equity is
// 19970 plus that profit, because the funds answer counted the list's 30.
TEST_F(PriceFlowTest, ShouldValuePositionsAtTheReferencePriceWithoutALastPrice) {
  struct Case {
    const char* what;
    double reference, last;
    double mtm;
    const char* floating;
    const char* equity;
  };
  // A long position of 2 lots of 5 at 100 that the list values at 30; the funds answer counted
  // that 30 as floating profit.
  const Case cases[] = {
      {"a last price", 105, 110, 100, "100.00", "20070.00"},
      {"no last price: the reference price", 104, 0, 40, "40.00", "20010.00"},
      {"a last price below 0 counts as none", 104, -1, 40, "40.00", "20010.00"},
      {"neither: the floating profit goes", 0, 0, 0, "0.00", "19970.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is delivered again in each case, which resets the position to 30 before the prices
    // move it.
    Deliver(std::vector<std::string>{"35=11350|10901=Y|10029=1|",
             "35=11350|10035=cu2606|10030=1|10038=1|10036=1|10087=2|10089=2|10086=100|10206=100|10301=30|10041=103|"});
    Deliver("35=11250|10901=Y|10022=20000|10021=1000|10024=30|10027=0|");
    EXPECT_EQ(api.UpdateContractPrice(const_cast<char*>("cu2606"), c.reference, 5), 0);
    // Only kind 0 triggers the revaluation, so the funds still show the list's 30.
    EXPECT_STREQ(Books().Funds().Get().m_szFloatingProfit, "30.00") << "a reference price moves nothing by itself";
    EXPECT_EQ(api.UpdateContractPrice(const_cast<char*>("cu2606"), c.last, 0), 0);
    KXTD_Position p{};
    ASSERT_TRUE(Books().Positions().Get(PositionKey("cu2606", '1', '1'), &p));
    EXPECT_DOUBLE_EQ(p.m_dMtmProfit, c.mtm);
    // The last change is measured from the list's own profit of 30.
    EXPECT_DOUBLE_EQ(p.m_dLastChange, c.mtm - 30);
    EXPECT_DOUBLE_EQ(Books().Positions().Total(), c.mtm);
    const KXTD_Money m = Books().Funds().Get();
    EXPECT_STREQ(m.m_szFloatingProfit, c.floating);
    EXPECT_STREQ(m.m_szCurrentEquity, c.equity);
    KXTD_ContractPrice stored{};
    ASSERT_EQ(api.GetContractPriceInfo(const_cast<char*>("cu2606"), &stored), 1);
    // Zero and -1 are stored as given, even though valuation treats them as no last price.
    EXPECT_DOUBLE_EQ(stored.m_dPrices[0], c.last) << "the price is stored as given";
    EXPECT_DOUBLE_EQ(stored.m_dPrices[5], c.reference);
  }
}

// Each calculation mode picks a price from the position or the store. The margin is (price x 5 x
// 0.1 + 3) x 2, which is price + 6.
TEST_F(PriceFlowTest, ShouldChargeAPositionsMarginAtThePriceTheCalculationModeNames) {
  // Long 2 lots of 5 at 100; long margin 10 % of the money plus 3 a lot.
  Deliver(std::vector<std::string>{"35=11350|10901=Y|10029=1|",
           "35=11350|10035=cu2606|10030=1|10038=1|10036=1|10087=2|10089=2|10086=100|10206=100|10301=0|10041=100|"});
  char cu[] = "cu2606", rb[] = "rb2605";
  // A position without margin rates is charged 0, not -1.
  EXPECT_EQ(api.GetOpiMargin(cu, '1', '1'), 0.0) << "no margin rates yet";
  Deliver("35=17650|10901=Y|10035=cu2606|10036=1|10161=0.1|10017=3|10162=0.2|10018=4|");
  api.UpdateContractPrice(cu, 104, 5);
  api.UpdateContractPrice(cu, 110, 0);
  api.UpdateContractPrice(cu, 98, 6);
  // Tracing price + 6: mode 4 uses 100 (the open price), mode 1 uses 104 (kind 5), mode 2 uses 110
  // (the last price), mode 3 uses 98 (kind 6), and mode 7 uses 0, which leaves only the fixed 3 a
  // lot.
  struct Case {
    int mode;
    double margin;
  };
  // (price x 5 x 0.1 + 3) x 2 at the price each mode names.
  const Case cases[] = {{4, 106}, {1, 110}, {2, 116}, {3, 104}, {7, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // An 18156 answer sets the calculation mode through field 16070 before each query.
    Deliver("35=18156|10901=Y|16070=" + std::to_string(c.mode) + "|10473=1|");
    EXPECT_DOUBLE_EQ(api.GetOpiMargin(cu, '1', '1'), c.margin);
  }
  // A side or hedge with no position gives 0.
  EXPECT_EQ(api.GetOpiMargin(cu, '3', '1'), 0.0) << "no short position";
  EXPECT_EQ(api.GetOpiMargin(cu, '1', '3'), 0.0) << "no hedge position";
  EXPECT_EQ(api.GetOpiMargin(rb, '1', '1'), 0.0);
  Deliver("35=11050|10901=Y|11002=1|10001=12345678|10473=1|");
  // Redelivering 11050 with trade type 1 switches margin charging off, and the query then returns
  // -1.
  EXPECT_EQ(api.GetOpiMargin(cu, '1', '1'), -1.0) << "trade type 1 does not charge it";
}

// GetTodayLimit sends one 13400 request for each contract that holds a price and lacks today's
// limits. An answer stores both limits with the clock's time, and Req_13400 refuses contracts that
// are unknown or already known.
TEST_F(PriceFlowTest, ShouldAskForTodaysLimitsOnlyWhileTheyAreMissing) {
  char cu[] = "cu2606", rb[] = "rb2605", unknown[] = "zz9999";
  api.UpdateContractPrice(cu, 71000, 0);
  api.UpdateContractPrice(rb, 3500, 0);
  const size_t before = SentOf("13400").size();
  api.GetTodayLimit();
  const auto asked = SentOf("13400");
  ASSERT_EQ(asked.size(), before + 2);
  // Requests follow the contract store's order: copper first, then rebar.
  EXPECT_EQ(FieldIn(asked[before], 10035), "cu2606");
  EXPECT_EQ(FieldIn(asked[before], 10030), "1");
  EXPECT_EQ(FieldIn(asked[before], 10431), "1");
  EXPECT_EQ(FieldIn(asked[before + 1], 10035), "rb2605");

  // The -1 start values show that the call writes zeros when no limits are known.
  float rise = -1, fall = -1;
  EXPECT_EQ(api.GetRiseFallLimit(cu, rise, fall), 0);
  EXPECT_EQ(rise, 0.0f);
  EXPECT_EQ(fall, 0.0f);
  // Field 10045 is the rise limit and 10046 the fall limit. The host also receives the answer with
  // result 1.
  Deliver("35=13450|10901=Y|10035=cu2606|10045=78100|10046=63900|");
  EXPECT_EQ(ospi.Messages().back().result, 1);
  EXPECT_EQ(api.GetRiseFallLimit(cu, rise, fall), 1);
  EXPECT_FLOAT_EQ(rise, 78100);
  EXPECT_FLOAT_EQ(fall, 63900);
  KXTD_ContractPrice p{};
  ASSERT_EQ(api.GetContractPriceInfo(cu, &p), 1);
  EXPECT_EQ(+p.m_nLimitsKnown, 1);
  EXPECT_DOUBLE_EQ(p.m_dPrices[0], 71000) << "the last price stays";
  EXPECT_TRUE(SameDay(p.m_tLimitTime, clock.Local()));
  EXPECT_EQ(api.GetContractPriceInfo(unknown, &p), 0);

  // A refusal and an answer without both limits change nothing.
  Deliver("35=13450|10901=N|10902=-1|10035=rb2605|10045=1|10046=1|");
  EXPECT_EQ(ospi.Messages().back().result, -1);
  // Without 10046 the answer is dropped, so rebar still lacks its limits.
  Deliver("35=13450|10901=Y|10035=rb2605|10045=3800|");
  EXPECT_EQ(api.GetRiseFallLimit(rb, rise, fall), 0);

  // Only rebar still lacks today's limits, so one more request goes out.
  api.GetTodayLimit();
  ASSERT_EQ(SentOf("13400").size(), before + 3);
  EXPECT_EQ(FieldIn(SentOf("13400").back(), 10035), "rb2605") << "only the contract still missing its limits";
  EXPECT_EQ(api.Req_13400(cu, '1', 2), 0) << "today's limits are known: nothing to ask";
  // An unknown contract gives -1 and sends nothing.
  EXPECT_EQ(api.Req_13400(unknown, '1', 2), -1);
  EXPECT_EQ(SentOf("13400").size(), before + 3);
  // The next day the limits are missing again.
  clock.SetLocal({2026, 3, 10, 9, 0, 0, 0, 2});
  // Kind 1 would put byte 0x01, the field separator, into field 10431, so the request is refused
  // before sending.
  EXPECT_EQ(api.Req_13400(cu, '1', 1), -1) << "a kind whose byte is the field separator cannot go out";
  EXPECT_EQ(SentOf("13400").size(), before + 3);
  api.Req_13400(cu, '1', 2);
  ASSERT_EQ(SentOf("13400").size(), before + 4);
  // The kind goes out as its raw byte, not as a digit.
  EXPECT_EQ(FieldIn(SentOf("13400").back(), 10431), "\x02");
}

// A position list asks once per missing fact. Limits and commission are asked per contract, and
// margin per contract and hedge, skipping whatever the store already holds.
TEST_F(PriceFlowTest, ShouldAskForLimitsAndRatesOncePerContractOfAPositionList) {
  // Known already: rebar's speculation margin, its commission and its limits for today.
  Deliver("35=17650|10901=Y|10035=rb2605|10036=1|10161=0.07|10017=0|10162=0.08|10018=0|");
  // The commission answer names the product "rb", and that covers rb2605, so no commission request
  // goes out for rebar.
  Deliver("35=17750|10901=Y|10035=rb|10361=0.0001|10360=0|10363=0.0001|10362=0|10365=0.0001|10364=0|");
  Deliver("35=13450|10901=Y|10035=rb2605|10045=3800|10046=3200|");
  const size_t limits = SentOf("13400").size(), margins = SentOf("17600").size(),
               commissions = SentOf("17700").size();
  std::vector<std::string> list = {"35=11350|10901=Y|10029=5|"};
  // Copper has long and short speculation and a long hedge 3. Rebar has long and short
  // speculation, whose margin is already known.
  for (const char* rec : {"10035=cu2606|10038=1|10036=1|", "10035=cu2606|10038=3|10036=1|",
                          "10035=cu2606|10038=1|10036=3|", "10035=rb2605|10038=1|10036=1|",
                          "10035=rb2605|10038=3|10036=1|"})
    list.push_back(std::string("35=11350|10030=1|10087=1|10089=1|10086=100|") + rec);
  Deliver(list);
  EXPECT_EQ(Books().Positions().Count(), 5);
  // One limits request goes out for copper; rebar's limits for today are already known.
  EXPECT_EQ(SentOf("13400").size(), limits + 1);
  EXPECT_EQ(Sent("13400", 10035, "cu2606"), 1u);
  EXPECT_EQ(SentOf("17700").size(), commissions + 1);
  EXPECT_EQ(Sent("17700", 10035, "cu2606"), 1u);
  EXPECT_EQ(SentOf("17600").size(), margins + 2) << "one for each hedge of copper, none for rebar";
  EXPECT_EQ(Sent("17600", 10036, "1"), 1u);
  EXPECT_EQ(Sent("17600", 10036, "3"), 1u);
  // The next list asks again for what is still missing, once.
  Deliver(list);
  // Copper's commission is still unanswered, so the second list sends exactly one more request.
  EXPECT_EQ(SentOf("17700").size(), commissions + 2);
}

// A foreign account (market kind 2) with a contract quoted in fractions.
class ForeignPriceTest : public TradeFixture {
 protected:
  // The contract is added before login so that the market-kind-2 account finds it. Fields 10059
  // and 10060 in fills carry prices in the quoted form.
  void SetUp() override {
    TradeFixture::SetUp();
    contract.m_nExchange = 5;
    std::strcpy(contract.m_szCode, "ZCM24");
    contract.m_nUnit = 50;
    contract.m_nDecimals = 4;
    contract.m_nDecimals2 = 2;
    contract.m_dFactor = 0.32;
    contract.m_nMarketKind = 2;
    impl->Data().contracts.Add(contract, 2026);
    link->loginResult = 0;
    KXTD_Login rec = MakeLogin();
    rec.m_nMarketKind = 2;
    ASSERT_EQ(impl->Login(rec), 0);
    Deliver("35=11050|10901=Y|11002=0|10001=12345678|10473=1|");
  }
  KXTD_Contract contract{};
};

TEST_F(ForeignPriceTest, ShouldValuePositionsAtTheQuotedPriceAndShowFillsAtTheDecimalOne) {
  // The position's prices are delivered in quoted form, built from decimal 400.
  const double held = ToFractionalPrice(contract, 400), last = 425.5, bid = 425;
  Deliver(std::vector<std::string>{
      "35=11350|10901=Y|10029=1|",
      "35=11350|10035=ZCM24|10030=5|10038=1|10036=1|10087=1|10089=1|10086=" + Fmt("%.4f", held) + "|10206=" +
          Fmt("%.4f", held) + "|10041=" + Fmt("%.4f", held) + "|"});
  struct Case {
    int kind;
    double price;
    double valueAt;  // the price the position value was last set at
  };
  // A bid values the position too, but only a last price sets its value.
  const Case cases[] = {{0, last, last}, {1, bid, last}};
  // The cases run in order. The bid case expects the position value to stay at the last price set
  // by the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Books().UpdateContractPrice("ZCM24", c.price, c.kind);
    KXTD_Position p{};
    ASSERT_TRUE(Books().Positions().Get(PositionKey("ZCM24", '1', '1'), &p));
    const double quoted = ToFractionalPrice(contract, c.price);
    // The valuation price is the quoted form of whichever kind arrived, bid or last.
    EXPECT_DOUBLE_EQ(p.m_dValuationPrice, quoted);
    // Profit is the quoted move times the unit of 50.
    EXPECT_NEAR(p.m_dMtmProfit, (quoted - held) * 50, 1e-6);
    EXPECT_NEAR(p.m_dPositionValue, ToFractionalPrice(contract, c.valueAt) * 50, 1e-6);
  }
  // A fill comes quoted; the fill store shows it as a decimal price.
  const double fillQuoted = ToFractionalPrice(contract, last);
  Deliver("35=11950|10901=Y|10051=S1|10062=E1|10064=T1|10035=ZCM24|10038=1|10039=0|10036=1|10059=1|10060=" +
          Fmt("%.4f", fillQuoted) + "|");
  KXTD_Match m{};
  ASSERT_TRUE(Books().Fills().At(0, &m));
  // The fill store converts the quoted price back to a decimal one, so the stored value differs
  // from what was sent.
  EXPECT_NEAR(m.m_dPrice, FromFractionalPrice(contract, fillQuoted, 0), 1e-9);
  EXPECT_NE(+m.m_dPrice, fillQuoted);
}

struct LimitCase {
  const char* name;
  int index;
  // Passed as the third argument of RequestLimits.
  bool fromHost;
  const char* exchange;  // 10030
  const char* code;      // 10040 ("" when not sent)
};

// Gives Books a contract table owned by the test. TearDown detaches it, so Books does not keep a
// pointer to the table once the test ends.
class LimitRequestTest : public TradeFixture, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void TearDown() override {
    Books().UseContracts(nullptr);
    TradeFixture::TearDown();
  }
  ContractTable table;
};

// A futures account names exchange 1 and sends no 10040. A securities account sends trading code
// A100; when fromHost is set it names exchange -1, otherwise exchange 1.
TEST_P(LimitRequestTest, ShouldNameTheExchangeAndTradingCodeByTheAccount) {
  const LimitCase& c = GetParam();
  ContractFacts facts;
  facts.exchange = 1;
  facts.exchangeCode = "600000";
  table.Put("600000", facts);
  table.PutCode(1, 1, {"A100", "B100"});
  Books().UseContracts(&table);
  link->loginResult = 0;
  KXTD_Login rec = MakeLogin();
  // The case's index is the account's market kind for this login.
  rec.m_nMarketKind = c.index;
  ASSERT_EQ(impl->Login(rec), 0);
  const size_t before = SentOf("13400").size();
  EXPECT_GE(Books().RequestLimits("600000", '1', c.fromHost), 0);
  const auto sent = SentOf("13400");
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(FieldIn(sent.back(), 10035), "600000");
  EXPECT_EQ(FieldIn(sent.back(), 10030), c.exchange);
  EXPECT_EQ(FieldIn(sent.back(), 10040), c.code);
}

// Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Accounts, LimitRequestTest,
                         ::testing::Values(LimitCase{"Futures", 0, true, "1", ""},
                                           LimitCase{"SecuritiesByTheHost", 1, true, "-1", "A100"},
                                           LimitCase{"SecuritiesByAPositionList", 1, false, "1", "A100"}),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kx::engine::testing
