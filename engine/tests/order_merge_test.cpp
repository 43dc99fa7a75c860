// Orders across a dropped connection: what was in flight is kept, merged with the server's
// order list after the relogin (local fields kept), settled once when the server never got it,
// and never sent again; local numbers continue above every number the server reports.
#include <gtest/gtest.h>

#include "EngineTexts.h"
#include "SafeText.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

const char* kLogonY = "35=11050|10901=Y|11002=0|10001=12345678|";

class OrderMergeTest : public TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    LogIn();
    Deliver(kLogonY);
    link->script = [this](const std::string&) {
      link->Queue(Soh(kLogonY));
      return 0;
    };
  }
  // Places an order with fields only this engine knows.
  std::string PlaceWithLocalFields() {
    KXTD_Order o = MakeOrder();
    o.m_nChaseNo = 5;
    o.m_nReverseNo = 6;
    o.m_dStopLoss = 70000.0;
    o.m_dTakeProfit = 72000.0;
    o.m_nCreateStops = 1;
    std::strcpy(o.m_szNoteA, "keep me");
    return Place(o);
  }
  void DropAndRelogin() {
    link->state = 0;
    impl->RunCycle();
    ASSERT_EQ(impl->LoginState(), 1);
  }
  static void ExpectLocalFields(const KXTD_Order& o) {
    EXPECT_EQ(+o.m_nChaseNo, 5);
    EXPECT_EQ(+o.m_nReverseNo, 6);
    EXPECT_EQ(+o.m_dStopLoss, 70000.0);
    EXPECT_EQ(+o.m_dTakeProfit, 72000.0);
    EXPECT_EQ(+o.m_nCreateStops, 1);
    EXPECT_STREQ(o.m_szNoteA, "keep me");
  }
};

std::string ListRecord(const std::string& local, const std::string& orderNo, int status, int remaining) {
  return "35=11450|10067=" + local + "|10051=" + orderNo + "|10062=E" + orderNo +
         "|10035=cu2606|10030=1|10058=71230|10038=1|10039=0|10036=1|10053=" + std::to_string(status) +
         "|10057=2|10063=0|10061=" + std::to_string(remaining) + "|10208=10:00:00|";
}

TEST_F(OrderMergeTest, ShouldMergeAnOrderInFlightWithTheServersListAfterARelogin) {
  const std::string local = PlaceWithLocalFields();
  ASSERT_FALSE(local.empty());
  DropAndRelogin();
  ASSERT_EQ(SentOf("11400").size(), 1u) << "the relogin asks for the orders in flight";
  Deliver({"35=11450|10901=Y|10029=1|", ListRecord(local, "S7", 1, 1)});
  // The late answer of the first connection changes nothing more.
  Deliver(WithLocal("35=11750|10901=Y|10067={L}|10051=S7|", local));
  impl->RunCycle();
  ASSERT_EQ(Books().Orders().Count(), 1) << "one order, not a second copy from the list";
  const KXTD_Order o = Stored(0, local);
  EXPECT_STREQ(o.m_szOrderNo, "S7");
  EXPECT_EQ(+o.m_nStatus, 1);
  EXPECT_EQ(+o.m_nTraded, 1);
  ExpectLocalFields(o);
  EXPECT_EQ(SentOf("11700").size(), 1u) << "never sent again";
  const std::vector<int> statuses = ospi.Statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], 13);
  EXPECT_EQ(statuses[1], 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 7), 0);
}

TEST_F(OrderMergeTest, ShouldRefuseOnceAnOrderTheServerNeverReceived) {
  const std::string local = PlaceWithLocalFields();
  DropAndRelogin();
  Deliver("35=11450|10901=Y|10029=0|");
  // A second list (a refresh) settles nothing twice.
  Deliver("35=11450|10901=Y|10029=0|");
  impl->RunCycle();
  EXPECT_EQ(ospi.Statuses(), (std::vector<int>{13, 7}));
  const KXTD_Order o = Stored(0, local);
  EXPECT_EQ(+o.m_nStatus, 7);
  EXPECT_STREQ(o.m_szErrorText, Fmt(text::kErrorCodeReason, -9999, text::kOrderSendFailed).c_str());
  ExpectLocalFields(o);
  EXPECT_EQ(SentOf("11700").size(), 1u);
  int refusals = 0;
  for (const Received& r : ospi.Messages()) refusals += r.type == 11750 && FieldIn(r.text, 10901) == "N";
  EXPECT_EQ(refusals, 1) << "the host reads one refusal";
}

TEST_F(OrderMergeTest, ShouldNotSettleOrdersSentOnTheCurrentConnection) {
  // An order placed after the list was asked for is not in it, and is not refused for that.
  DropAndRelogin();
  const std::string local = PlaceWithLocalFields();
  Deliver("35=11450|10901=Y|10029=0|");
  impl->RunCycle();
  EXPECT_EQ(+Stored(0, local).m_nStatus, 13);
  EXPECT_EQ(ospi.Statuses(), (std::vector<int>{13}));
}

TEST_F(OrderMergeTest, ShouldNumberAboveTheHighestLocalNumberTheServerReports) {
  Deliver({"35=11450|10901=Y|10029=2|", ListRecord("9000", "S1", 3, 2), ListRecord("800", "S2", 3, 2)});
  const std::string local = Place(MakeOrder());
  EXPECT_EQ(local, "9001");
  // An answer of the old session's order 9000 does not touch the new order.
  Deliver("35=11750|10901=N|10067=9000|10902=-1|10903=old|");
  EXPECT_EQ(+Stored(0, local).m_nStatus, 13);
}

TEST_F(OrderMergeTest, ShouldKeepAnOrderOfAnotherSessionWithTheSameLocalNumberApart) {
  const std::string local = Place(MakeOrder());
  Deliver(WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local));
  Deliver({"35=11450|10901=Y|10029=2|", ListRecord(local, "S1", 3, 2), ListRecord(local, "S99", 5, 0)});
  EXPECT_EQ(Books().Orders().Count(), 2);
  EXPECT_STREQ(Stored(1, "S1").m_szLocalNo, local.c_str());
  EXPECT_EQ(+Stored(1, "S1").m_nStatus, 3);
  EXPECT_EQ(+Stored(1, "S99").m_nStatus, 5);
}

}  // namespace
}  // namespace kx::engine::testing
