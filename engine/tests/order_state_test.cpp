// The order state machine as the host sees it: the statuses delivered by OnOrderUpdate for
// conversations with the trade server, including pushes that come early, twice, or for orders
// this engine never placed.
#include <gtest/gtest.h>

#include <functional>

#include "EngineTexts.h"
#include "SafeText.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

// WithLocal replaces {L} with the order's local number, so this answer names the placed order; it
// gives the order the number S1, which every later line uses.
const char* kAnswerY = "35=11750|10901=Y|10067={L}|10051=S1|";
// A refusal of the placed order; in the Refused case it yields status 7 and nothing more.
const char* kAnswerN = "35=11750|10901=N|10067={L}|10902=-1|10903=no|";
// A status push for S1 with exchange number E1 and 10053=3; it moves the order to status 3 once,
// and the same push again adds no copy (SamePushTwice).
const char* kPushY = "35=16850|10901=Y|10051=S1|10062=E1|10053=3|10035=cu2606|10038=1|10039=0|10036=1|10057=2|10058=71230|";
// Two one-lot fills with different trade ids, T1 and T2; together they complete the order, which
// goes through status 1 to 0 and ends with traded 2.
const char* kFill1 = "35=11950|10901=Y|10051=S1|10062=E1|10064=T1|10035=cu2606|10038=1|10039=0|10036=1|10059=1|10060=71230|";
const char* kFill2 = "35=11950|10901=Y|10051=S1|10062=E1|10064=T2|10035=cu2606|10038=1|10039=0|10036=1|10059=1|10060=71231|";
// A single fill carrying 10059=2 under trade id T3; on its own it ends the order at status 0 with
// traded 2, even with no push before it (FillBeforePush).
const char* kFillAll = "35=11950|10901=Y|10051=S1|10062=E1|10064=T3|10035=cu2606|10038=1|10039=0|10036=1|10059=2|10060=71230|";
// Not a server line: the test loop reads it as a request to withdraw S1 and delivers nothing.
const char* kCancel = "!cancel";
// In Withdrawn the accepted withdrawal adds no copy of its own; the refused one yields status 15.
const char* kWithdrawY = "35=13750|10901=Y|10051=S1|10062=E1|";
const char* kWithdrawN = "35=13750|10901=N|10051=S1|10062=E1|10902=-2|10903=busy|";
// 10063=2 cancels two lots in Withdrawn and 10063=1 cancels one; the line without 10063 cancels
// what is left (1 after one fill in CancelWithoutVolumeAfterPartFill); the refused report yields
// status 16.
const char* kCancelledY = "35=11850|10901=Y|10051=S1|10062=E1|10063=2|";
const char* kCancelled1 = "35=11850|10901=Y|10051=S1|10062=E1|10063=1|";
const char* kCancelledRest = "35=11850|10901=Y|10051=S1|10062=E1|";
const char* kCancelledN = "35=11850|10901=N|10051=S1|10062=E1|10902=-3|10903=closed|";

// One scripted exchange with the server and what the host must end up with; finalStatus,
// finalTraded and finalCancelled are checked on the stored order.
struct Conversation {
  const char* name;
  std::vector<const char*> script;
  std::vector<int> statuses;  // every copy the host received, the first (13) included
  int finalStatus;
  int finalTraded;
  int finalCancelled;
  int orders;  // orders in the store at the end
};

class OrderStateTest : public TradeFixture, public ::testing::WithParamInterface<Conversation> {};

TEST_P(OrderStateTest, ShouldDeliverEachStatusOnceInOrder) {
  const Conversation& c = GetParam();
  LogIn();
  const std::string local = Place(MakeOrder());
  ASSERT_FALSE(local.empty());
  for (const char* line : c.script) {
    if (std::string(line) == kCancel) {
      // The withdrawal of S1 must be accepted (it returns 1); SenderIdle lets the request leave,
      // and RunCycle brings status 14 to the host before the next line arrives.
      EXPECT_EQ(Books().CancelOrderByID("S1", 1), 1);
      SenderIdle();
      impl->RunCycle();
      continue;
    }
    Deliver(WithLocal(line, local));
  }
  // Hands on the updates still pending, so the status list is complete when it is compared.
  impl->RunCycle();
  EXPECT_EQ(ospi.Statuses(), c.statuses);
  const KXTD_Order o = Stored(0, local);
  EXPECT_EQ(+o.m_nStatus, c.finalStatus);
  EXPECT_EQ(+o.m_nTraded, c.finalTraded);
  EXPECT_EQ(+o.m_nCancelled, c.finalCancelled);
  EXPECT_EQ(Books().Orders().Count(), c.orders);
  // Copies with an empty local number are skipped; every other copy must carry this order's
  // number.
  for (const KXTD_Order& copy : ospi.Copies()) {
    if (copy.m_szLocalNo[0]) {
      EXPECT_EQ(std::string(copy.m_szLocalNo), local);
    }
  }
}

// Statuses follow the lines: 13 on placing, 6 on the accepted answer, 3 on the push, 1 after a
// part fill, 0 when filled, 14 on withdrawing, 5 when cancelled and 7 on refusal. An answer after
// the push repeats 3 rather than going back to 6, and a refusal after the push is ignored. A
// refused withdrawal reports 15 or 16 while the stored status stays where it was: 3, 1 after a
// fill, or 5 once cancelled.
INSTANTIATE_TEST_SUITE_P(
    Conversations, OrderStateTest,
    ::testing::Values(
        Conversation{"FilledInTwoParts", {kAnswerY, kPushY, kFill1, kFill2}, {13, 6, 3, 1, 0}, 0, 2, 0, 1},
        Conversation{"PushBeforeAnswer", {kPushY, kAnswerY}, {13, 3, 3}, 3, 0, 0, 1},
        Conversation{"PushAndFillBeforeAnswer", {kPushY, kFill1, kAnswerY}, {13, 3, 1, 1}, 1, 1, 0, 1},
        Conversation{"SamePushTwice", {kAnswerY, kPushY, kPushY}, {13, 6, 3}, 3, 0, 0, 1},
        Conversation{"SameAnswerTwice", {kAnswerY, kPushY, kAnswerY}, {13, 6, 3, 3}, 3, 0, 0, 1},
        Conversation{"Refused", {kAnswerN}, {13, 7}, 7, 0, 0, 1},
        Conversation{"RefusedTwice", {kAnswerN, kAnswerN}, {13, 7}, 7, 0, 0, 1},
        Conversation{"LateRefusalOfExchangeOrder", {kAnswerY, kPushY, kAnswerN}, {13, 6, 3}, 3, 0, 0, 1},
        Conversation{"FillBeforePush", {kAnswerY, kFillAll}, {13, 6, 3, 0}, 0, 2, 0, 1},
        Conversation{"SameFillTwice", {kAnswerY, kPushY, kFill1, kFill1}, {13, 6, 3, 1}, 1, 1, 0, 1},
        Conversation{"Withdrawn", {kAnswerY, kPushY, kCancel, kWithdrawY, kCancelledY}, {13, 6, 3, 14, 5}, 5, 0, 2, 1},
        Conversation{"CancelReportedTwice", {kAnswerY, kPushY, kCancel, kCancelledY, kCancelledY},
                     {13, 6, 3, 14, 5}, 5, 0, 2, 1},
        Conversation{"CancelWithoutVolumeAfterPartFill", {kAnswerY, kPushY, kFill1, kCancel, kCancelledRest},
                     {13, 6, 3, 1, 14, 5}, 5, 1, 1, 1},
        Conversation{"WithdrawalRefusedByServer", {kAnswerY, kPushY, kCancel, kWithdrawN}, {13, 6, 3, 14, 15}, 3, 0, 0, 1},
        Conversation{"WithdrawalRefusedByExchangeAfterPartFill", {kAnswerY, kPushY, kFill1, kCancel, kCancelledN},
                     {13, 6, 3, 1, 14, 16}, 1, 1, 0, 1},
        // The cancel answer before the push of the fill it did not cancel: 1 traded, 1 cancelled.
        Conversation{"CancelAnswerBeforeTheFillPush", {kAnswerY, kPushY, kCancel, kCancelled1, kFill1},
                     {13, 6, 3, 14, 5, 5}, 5, 1, 1, 1},
        // A cancel that reports more than was left after a fill cancels only what was left.
        Conversation{"CancelOfMoreThanWasLeft", {kAnswerY, kPushY, kFill1, kCancel, kCancelledY},
                     {13, 6, 3, 1, 14, 5}, 5, 1, 1, 1},
        Conversation{"CancelledBeforeWithdrawalRefusal", {kAnswerY, kPushY, kCancel, kCancelledY, kWithdrawN},
                     {13, 6, 3, 14, 5, 15}, 5, 0, 2, 1}),
    [](const ::testing::TestParamInfo<Conversation>& i) { return std::string(i.param.name); });

// Five orders with volumes 1 to 5 are placed at once; the 10057 field of each sent request carries
// that volume, which proves the send order.
TEST_F(TradeFixture, ShouldNumberOrdersConsecutivelyAndSendThemInThatOrder) {
  LogIn();
  for (int i = 0; i < 5; ++i) Books().TradeOrder(MakeOrder("cu2606", '1', "0", i + 1));
  SenderIdle();
  const auto sent = SentOf("11700");
  ASSERT_EQ(sent.size(), 5u);
  // Local numbers start somewhere in 1000 to 7000 and rise by one per order.
  const long long first = std::stoll(FieldIn(sent[0], 10067));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(std::stoll(FieldIn(sent[i], 10067)), first + static_cast<long long>(i));
    EXPECT_EQ(FieldIn(sent[i], 10057), std::to_string(i + 1)) << "the orders left in the order they were placed";
  }
  EXPECT_GE(first, 1000);
  EXPECT_LE(first, 7000);
  impl->RunCycle();
  // Each order reaches the host once, as a status 13 copy with the login's account.
  const auto copies = ospi.Copies();
  ASSERT_EQ(copies.size(), 5u);
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(+copies[i].m_nStatus, 13);
    EXPECT_EQ(std::stoll(copies[i].m_szLocalNo), first + static_cast<long long>(i));
    EXPECT_STREQ(copies[i].m_szAccount, "12345678");
  }
}

TEST_F(TradeFixture, ShouldRefuseAnOrderThatCouldNotBeSent) {
  LogIn();
  link->state = 0;
  // With the link down, Place returns an empty local number.
  const std::string local = Place(MakeOrder());
  EXPECT_TRUE(local.empty()) << "nothing reaches a link that is down";
  // The refusal is injected for the response thread, which hands it on before it reconnects.
  impl->RunCycle();
  impl->RunCycle();
  const auto copies = ospi.Copies();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(+copies[0].m_nStatus, 13);
  EXPECT_EQ(+copies[1].m_nStatus, 7);
  // The refusal carries the error text built from code -9999 and kOrderSendFailed.
  EXPECT_STREQ(copies[1].m_szErrorText, Fmt(text::kErrorCodeReason, -9999, text::kOrderSendFailed).c_str());
}

TEST_F(TradeFixture, ShouldRefuseAtOnceAnOrderWhoseRequestCannotBeBuilt) {
  LogIn();
  // A contract text holding the separator would add a field of the host's choosing.
  const std::string local = Place(MakeOrder("cu2606\x01" "10002=x"));
  EXPECT_TRUE(local.empty()) << "nothing cut or altered is sent";
  impl->RunCycle();
  impl->RunCycle();
  const auto copies = ospi.Copies();
  ASSERT_EQ(copies.size(), 2u) << "the order does not stay sent";
  EXPECT_EQ(+copies[0].m_nStatus, 13);
  EXPECT_EQ(+copies[1].m_nStatus, 7);
  // Both copies carry the same local number, so the host can match the refusal to the order it
  // placed.
  EXPECT_STREQ(copies[1].m_szLocalNo, copies[0].m_szLocalNo);
}

TEST_F(TradeFixture, ShouldNotWithdrawAnOrderThatIsNoLongerWithdrawable) {
  LogIn();
  const std::string local = Place(MakeOrder());
  Deliver({WithLocal(kAnswerY, local), kPushY, kFillAll});
  // Status 0 after kFillAll: the whole volume traded and nothing is left to withdraw.
  EXPECT_EQ(+Stored(0, local).m_nStatus, 0);
  // Neither S1, E1 nor an unknown number starts a withdrawal: each call returns 0 and no 11800
  // request is sent.
  EXPECT_EQ(Books().CancelOrderByID("S1", 1), 0);
  EXPECT_EQ(Books().CancelOrderByID("E1", 2), 0);
  EXPECT_EQ(Books().CancelOrderByID("nope", 1), 0);
  SenderIdle();
  EXPECT_TRUE(SentOf("11800").empty());
}

TEST_F(TradeFixture, ShouldWaitForTheOrdersABatchReplaces) {
  LogIn();
  const std::string local = Place(MakeOrder());
  // The order now rests with exchange number E1, which the batch names as the order it replaces.
  Deliver({WithLocal(kAnswerY, local), kPushY});
  struct Case {
    bool cancelledFirst;
    std::vector<uint32_t> pauses;
  };
  // One wait when the replaced order is already gone; 1 + 2n when it never goes.
  for (const Case& c : {Case{false, {1000, 1000, 1000}}, Case{true, {1000}}}) {
    // Cancelling E1 first leaves the batch nothing to wait for, hence the single pause.
    if (c.cancelledFirst) Deliver(kCancelledY);
    {
      // The sender thread fills pauses, so it is cleared and read under pauseLock.
      std::lock_guard<std::mutex> g(pauseLock);
      pauses.clear();
    }
    Books().SendBatch({MakeOrder("cu2607")}, {"E1"});
    SenderIdle();
    std::lock_guard<std::mutex> g(pauseLock);
    EXPECT_EQ(pauses, c.pauses) << "cancelled first: " << c.cancelledFirst;
  }
  // One request for the first order and one for each batch.
  EXPECT_EQ(SentOf("11700").size(), 3u);
}

// An opening order's status push asks for the funds once, and only after the push's update
// reached the host: the query is not sent in front of the update. A closing push asks nothing.
TEST_F(TradeFixture, ShouldAskForFundsAfterAnOpeningPushReachedTheHost) {
  struct Case {
    const char* offset;
    size_t queries;
  };
  // The hook runs before the base handler records the copy, so it sees the moment the host
  // receives each update.
  struct SeeingSpi : OrderSpi {
    std::function<void(const KXTD_Order&)> seen;
    void OnOrderUpdate(KXTD_Order* o) override {
      if (seen) seen(*o);
      OrderSpi::OnOrderUpdate(o);
    }
  } spi;
  LogIn();
  impl->SetSpi(&spi);
  int n = 0;
  for (const Case& c : {Case{"0", 1}, Case{"1", 0}}) {
    const std::string local = Place(MakeOrder("cu2606", '1', c.offset));
    const std::string no = "S" + std::to_string(++n), ex = "E" + std::to_string(n);
    Deliver("35=11750|10901=Y|10067=" + local + "|10051=" + no + "|");
    const size_t before = SentOf("11200").size();
    // Stays 99 if no status 3 update arrives, which fails the check below.
    size_t atUpdate = 99;
    spi.seen = [&](const KXTD_Order& o) {
      // Counts the funds queries at the moment the host receives status 3.
      if (o.m_nStatus == 3) atUpdate = SentOf("11200").size();
    };
    Deliver("35=16850|10901=Y|10051=" + no + "|10062=" + ex + "|10053=3|10035=cu2606|10038=1|10039=" + c.offset +
            "|10036=1|10057=2|10058=71230|");
    // Cleared before atUpdate and the other locals the hook captures go out of scope.
    spi.seen = nullptr;
    EXPECT_EQ(atUpdate, before) << "offset " << c.offset;
    // Offset 0 adds one query after the update; offset 1 adds none.
    EXPECT_EQ(SentOf("11200").size(), before + c.queries) << "offset " << c.offset;
  }
}

}  // namespace
}  // namespace kx::engine::testing
