// What an order and a withdrawal carry to the server (the account's trading code, the price in
// the form the account trades in), how an order list's prices come back, and the wait for the
// day's order list after a login, on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SafeText.h"
#include "TradeTexts.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

// The value of a tag in a sent body, "-" when the tag is missing.
std::string Sent(const std::string& body, int tag) {
  const std::string key = std::to_string(tag) + "=";
  if (body.rfind(key, 0) != 0 && body.find("\x01" + key) == std::string::npos) return "-";
  return FieldIn(body, tag);
}

KXTD_Contract Contract(const char* code, int exchange, int decimals, int decimals2, double factor, int marketKind,
                       int kind = 1) {
  KXTD_Contract c{};
  std::strcpy(c.m_szCode, code);
  c.m_nExchange = exchange;
  c.m_nDecimals = decimals;
  c.m_nDecimals2 = decimals2;
  c.m_dFactor = factor;
  c.m_nMarketKind = marketKind;
  c.m_nKind = kind;
  return c;
}

KXTD_Code Code(int exchange, int hedge, const char* code, const char* second) {
  KXTD_Code c{};
  c.m_nExchange = exchange;
  c.m_nHedgeType = hedge;
  std::strcpy(c.m_szCode, code);
  std::strcpy(c.m_szCode2, second);
  return c;
}

// The engine's own contract and trading-code stores, as the start-up chain fills them.
class OrderEntryFixture : public TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    EngineData& d = impl->Data();
    d.contracts.Add(Contract("cu2606", 1, 1, 0, 0.0, 0), 2026);
    d.contracts.Add(Contract("ag2606", 3, 0, 0, 0.0, 0), 2026);
    d.contracts.Add(Contract("ZCM24", 5, 4, 2, 0.32, 2), 2026);
    d.contracts.Add(Contract("GCQ24", 5, 1, 1, 0.0, 2), 2026);
    d.codes.Add(Code(1, 1, "C1", "S1"));
    d.codes.Add(Code(1, 5, "X5", "S5"));
    d.codes.Add(Code(3, 1, "A1", "SA1"));
    d.codes.Add(Code(7, 1, "I7", "IS7"));
    d.codes.Add(Code(5, 1, "F1", "SF1"));
  }
  // Logs in as an account of a market kind (the account index) and completes the order list.
  void LogInAs(int index) {
    link->loginResult = 0;
    KXTD_Login rec = MakeLogin();
    rec.m_nMarketKind = index;
    ASSERT_EQ(impl->Login(rec), 0);
    ListDone();
  }
};

struct EntryCase {
  const char* name;
  int index;             // account index
  const char* contract;
  const char* hedge;
  int recordExchange;    // the record's exchange field
  double price;
  // 11700: 10030, 10040, 10085, 10058, 10070, 10071, 10074 ("-": not sent)
  std::vector<std::string> order;
  // 11800: 10030, 10040, 10085, 10058, 10036
  std::vector<std::string> withdrawal;
};

class OrderEntryTest : public OrderEntryFixture, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(OrderEntryTest, ShouldCarryTheTradingCodeAndThePriceOfTheAccount) {
  const EntryCase& c = GetParam();
  LogInAs(c.index);
  KXTD_Order o = MakeOrder(c.contract, '1', "0", 2, c.price);
  std::strcpy(o.m_szHedge, c.hedge);
  o.m_nExchange = c.recordExchange;
  ASSERT_FALSE(Place(o).empty());
  const std::string order = SentOf("11700").back();
  std::vector<std::string> got;
  for (int tag : {10030, 10040, 10085, 10058, 10070, 10071, 10074}) got.push_back(Sent(order, tag));
  EXPECT_EQ(got, c.order);

  std::strcpy(o.m_szOrderNo, "S1");
  std::strcpy(o.m_szExchangeNo, "E1");
  std::strcpy(o.m_szOffset, "1x");
  Books().WithdrawOrder(o);
  SenderIdle();
  ASSERT_EQ(SentOf("11800").size(), 1u);
  const std::string withdrawal = SentOf("11800").back();
  got.clear();
  for (int tag : {10030, 10040, 10085, 10058, 10036}) got.push_back(Sent(withdrawal, tag));
  EXPECT_EQ(got, c.withdrawal);
  EXPECT_EQ(Sent(withdrawal, 10039), "1") << "the first character of the offset";
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, OrderEntryTest,
    ::testing::Values(
        EntryCase{"Speculation", 0, "cu2606", "1", 0, 71230,
                  {"1", "C1", "S1", "71230.0", "-", "-", "-"}, {"1", "C1", "S1", "71230.00", "1"}},
        EntryCase{"HedgeFallsBackToSpeculationCode", 0, "cu2606", "3", 0, 71230.5,
                  {"1", "C1", "S1", "71230.5", "-", "-", "-"}, {"1", "C1", "S1", "71230.50", "3"}},
        EntryCase{"HedgeOnExchange3HasNoFallBack", 0, "ag2606", "3", 0, 5000,
                  {"3", "-", "-", "5000", "-", "-", "-"}, {"3", "-", "-", "5000.00", "3"}},
        EntryCase{"OtherHedgeUsesType5", 0, "cu2606", "2", 0, 71230,
                  {"1", "X5", "S5", "71230.0", "-", "-", "-"}, {"1", "X5", "S5", "71230.00", "2"}},
        EntryCase{"Index1TakesTheRecordsExchange", 1, "cu2606", "1", 7, 71230,
                  {"7", "I7", "IS7", "71230.0", "-", "-", "-"}, {"7", "I7", "IS7", "71230.00", "1"}},
        // 1234.25: 25 hundredths x 0.32 + 1234 = 1242, written with the second decimals.
        EntryCase{"Index2SendsTheQuotedPrice", 2, "ZCM24", "1", 0, 1234.25,
                  {"5", "F1", "SF1", "1242.00", "-", "2", "0"}, {"5", "F1", "SF1", "1234.25", "1"}},
        EntryCase{"Index2MarksAZeroPrice", 2, "ZCM24", "1", 0, 0,
                  {"5", "F1", "SF1", "0.00", "1", "2", "0"}, {"5", "F1", "SF1", "0.00", "1"}},
        EntryCase{"Index2WithoutFactorKeepsThePrice", 2, "GCQ24", "1", 0, 2350.4,
                  {"5", "F1", "SF1", "2350.4", "-", "2", "0"}, {"5", "F1", "SF1", "2350.40", "1"}},
        EntryCase{"UnknownContract", 0, "xx9999", "1", 9, 12.345,
                  {"9", "-", "-", "12.35", "-", "-", "-"}, {"9", "-", "-", "12.35", "1"}}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

struct ListPriceCase {
  int index;
  double stored;
};

class OrderListPriceTest : public OrderEntryFixture, public ::testing::WithParamInterface<ListPriceCase> {};

TEST_P(OrderListPriceTest, ShouldListForeignPricesInDecimalForm) {
  LogInAs(GetParam().index);
  Deliver(std::vector<std::string>{"35=11450|10901=Y|10029=1|",
                                   "35=11450|10067=1|10051=S1|10062=E1|10035=ZCM24|10030=5|10058=1242.08|10038=1|10039=0|10036=1|"
                                   "10053=3|10057=1|10063=0|10061=1|"});
  EXPECT_NEAR(+Stored(1, "S1").m_dPrice, GetParam().stored, 1e-9);
}

// 1242.08 quoted: 8 hundredths / 0.32 / 100 x 0.1 + 1242 = 1242.025; other accounts keep prices.
INSTANTIATE_TEST_SUITE_P(Accounts, OrderListPriceTest,
                         ::testing::Values(ListPriceCase{2, 1242.025}, ListPriceCase{0, 1242.08}));

// ---------------------------------------------------------------- the wait for the order list

struct Step {
  enum Kind { kAdvance, kDeliver, kAskList, kExpectHeld, kExpectSent } kind;
  uint64_t ms = 0;
  std::vector<std::string> texts{};
};

struct HoldCase {
  const char* name;
  std::vector<Step> steps;
  bool numberedAboveList;  // the orders go out numbered above 9100
  bool logged;             // the day log says they went out without the list
};

class OrderHoldTest : public TradeFixture, public ::testing::WithParamInterface<HoldCase> {
 protected:
  // Lets the sender look at the hold a few times on the real clock.
  void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
};

const std::vector<std::string> kList9100 = {
    "35=11450|10901=Y|10029=2|",
    "35=11450|10067=9100|10051=S1|10062=E1|10035=cu2606|10058=1|10038=1|10039=0|10036=1|10053=3|10057=1|10061=1|",
    "35=11450|10067=700|10051=S2|10062=E2|10035=cu2606|10058=1|10038=1|10039=0|10036=1|10053=0|10057=1|10061=0|"};

TEST_P(OrderHoldTest, ShouldHoldOrdersUntilTheDaysOrderListIsKnown) {
  const HoldCase& c = GetParam();
  EngineFixture::LogIn();
  ASSERT_TRUE(Books().Holding());
  // Two orders and a withdrawal given before the list: they wait, and keep their order.
  Books().TradeOrder(MakeOrder("cu2606", '1', "0", 1));
  Books().TradeOrder(MakeOrder("cu2606", '1', "0", 2));
  KXTD_Order w = MakeOrder();
  std::strcpy(w.m_szOrderNo, "S9");
  Books().WithdrawOrder(w);
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::kAdvance:
        clock.Advance(s.ms);
        break;
      case Step::kDeliver:
        Deliver(s.texts);
        break;
      case Step::kAskList:
        impl->Refresh(11400);
        break;
      case Step::kExpectHeld:
        Settle();
        EXPECT_TRUE(SentOf("11700").empty() && SentOf("11800").empty()) << "sent before the list was known";
        EXPECT_EQ(Books().PendingJobs(), 3);
        break;
      case Step::kExpectSent:
        SenderIdle();
        break;
    }
  }
  std::vector<std::string> order;
  for (const auto& [type, body] : link->Sent())
    if (type == "11700" || type == "11800") order.push_back(type + ":" + FieldIn(body, 10057));
  EXPECT_EQ(order, (std::vector<std::string>{"11700:1", "11700:2", "11800:2"})) << "in the order given";
  const auto sent = SentOf("11700");
  ASSERT_EQ(sent.size(), 2u);
  const long long first = std::stoll(FieldIn(sent[0], 10067));
  EXPECT_EQ(std::stoll(FieldIn(sent[1], 10067)), first + 1);
  if (c.numberedAboveList) {
    EXPECT_EQ(first, 9101);
  } else {
    EXPECT_LT(first, 9100) << "the numbering as it was";
  }
  EXPECT_EQ(AnyContains(LogLines(kDailyLog), Fmt(ttext::kOrdersHeldTooLong, 5000u)), c.logged);
  // Orders given once the hold is over go out at once, by their caller.
  EXPECT_FALSE(Books().Holding());
  EXPECT_FALSE(Place(MakeOrder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OrderHoldTest,
    ::testing::Values(
        HoldCase{"ListCompletes",
                 {{Step::kExpectHeld}, {Step::kDeliver, 0, {kList9100[0], kList9100[1]}}, {Step::kExpectHeld},
                  {Step::kDeliver, 0, {kList9100[2]}}, {Step::kExpectSent}},
                 true, false},
        HoldCase{"ListRefused",
                 {{Step::kExpectHeld}, {Step::kDeliver, 0, {"35=11450|10901=N|10902=-1|10903=busy|"}},
                  {Step::kExpectSent}},
                 false, false},
        HoldCase{"NoListInTime",
                 {{Step::kAdvance, 4999}, {Step::kExpectHeld}, {Step::kAdvance, 1}, {Step::kExpectSent}}, false,
                 true},
        HoldCase{"LogonAnswerRestartsTheWait",
                 {{Step::kAdvance, 4000},
                  {Step::kDeliver, 0, {"35=11050|10901=Y|11002=0|10001=12345678|"}},
                  {Step::kAdvance, 4999},
                  {Step::kExpectHeld},
                  {Step::kDeliver, 0, kList9100},
                  {Step::kExpectSent}},
                 true, false},
        // A start-up chain that asks for the list late: the wait counts from the asking.
        HoldCase{"ListAskedLateRestartsTheWait",
                 {{Step::kAdvance, 4000},
                  {Step::kDeliver, 0, {"35=11050|10901=Y|11002=0|10001=12345678|"}},
                  {Step::kAdvance, 4000},
                  {Step::kAskList},
                  {Step::kAdvance, 4999},
                  {Step::kExpectHeld},
                  {Step::kDeliver, 0, kList9100},
                  {Step::kExpectSent}},
                 true, false}),
    [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

TEST_F(TradeFixture, ShouldNotHoldOrdersForAnAccountThatStartsNothing) {
  EngineFixture::LogIn();
  ASSERT_TRUE(Books().Holding());
  Deliver("35=11050|10901=Y|11002=4|10001=12345678|");
  EXPECT_FALSE(Books().Holding()) << "no order list follows a logon answer of trade type 4";
}

// A same-day restart whose order list never comes still numbers above every number the
// earlier run gave out, by the day's mark in the user's Data folder.
class NumberMarkTest : public TradeFixture {
 protected:
  // A fresh engine on the same program folder (the host started again).
  void Rebuild() { MakeEngine(&ospi); }
  // Logs in, lets the wait for the order list run out and places one order: its local number.
  long long PlaceWithoutList() {
    EngineFixture::LogIn();
    clock.Advance(TradeBooks::kListWaitMs);
    const std::string local = Place(MakeOrder());
    return local.empty() ? -1 : std::stoll(local);
  }
  std::string Today() {
    const auto t = clock.Local();
    return Fmt("%04d%02d%02d", t.year, t.month, t.day);
  }
};

TEST_F(NumberMarkTest, ShouldNumberAboveTheNumbersAnEarlierRunOfTheDayGaveOut) {
  LogIn();
  const long long first = std::stoll(Place(MakeOrder()));
  Rebuild();
  EXPECT_GT(PlaceWithoutList(), first);
}

TEST_F(NumberMarkTest, ShouldTakeOnlyTodaysWellFormedMark) {
  struct Case {
    const char* what;
    std::string text;  // the mark file; {D} is today
    bool above;        // the first number is above 900000
  };
  const Case cases[] = {
      {"today's", "{D} 900000\n", true},
      {"yesterday's", "20200101 900000\n", false},
      {"not a number", "{D} 9000x0\n", false},
      {"too long", "{D} 9000000000000000000000\n", false},
  };
  EngineFixture::LogIn();
  const std::string data = impl->DataFolder();
  ASSERT_FALSE(data.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    if (const size_t at = text.find("{D}"); at != std::string::npos) text.replace(at, 3, Today());
    impl.reset();
    {
      std::FILE* f = std::fopen((data + "/LocalNo.dat").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    Rebuild();
    const long long local = PlaceWithoutList();
    ASSERT_GT(local, 0);
    EXPECT_EQ(local > 900000, c.above) << local;
  }
}

}  // namespace
}  // namespace kx::engine::testing
