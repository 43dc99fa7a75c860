// The simulated order book as the relay's tests rely on it: pushing and polled modes, cursors,
// fills clamped to the open volume, cancels, and a ledger that shows every order request once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimOrderBook.h"

namespace {

using kx::sim::SimMessage;
using kx::sim::SimOrder;
using kx::sim::SimOrderBook;
using kx::sim::SimReplies;

// Builds a request frame from pipe-separated text that Soh converts to separators; pipeBody must
// end with "|" so its last tag stays apart from the 10= trailer.
SimMessage Msg(const std::string& type, const std::string& pipeBody) {
  SimMessage m;
  m.type = type;
  m.frame = kx::sim::Soh("8=FIX.4.2|9=0|35=" + type + "|" + pipeBody + "10=000|");
  return m;
}

// Reads one tag from a reply body by putting a single separator in front of it, so the body's
// first tag is preceded by a separator like every other tag in a full frame.
std::string Get(const std::string& body, const std::string& tag) {
  SimMessage m;
  m.frame = std::string(1, kx::sim::kSoh) + body;
  return m.Field(tag);
}

// Keeps only the message types of the replies, in order, so a test can compare the whole sequence
// at once.
std::vector<std::string> Types(const SimReplies& r) {
  std::vector<std::string> out;
  for (const auto& [t, b] : r) out.push_back(t);
  return out;
}

// Sends one order with fixed fields and 10058=71000, which later shows up as the fill price;
// returns the order number 10051 from the first reply, or "" when there is no reply, and copies
// every reply into *replies when that is given.
std::string Order(SimOrderBook& b, const std::string& ref, int volume = 3, SimReplies* replies = nullptr) {
  SimReplies r = b.Order(Msg("11700", "10001=a|10030=1|10040=T1|10035=cu606|10038=1|10039=0|10036=1|10057=" +
                                          std::to_string(volume) + "|10058=71000|10067=" + ref + "|"));
  if (replies) *replies = r;
  return r.empty() ? "" : Get(r[0].second, "10051");
}

// Records each push in arrival order; the pusher captures this, so the Pushes object has to stay
// alive for as long as the book may push.
struct Pushes {
  std::vector<std::pair<std::string, std::string>> seen;
  void Attach(SimOrderBook& b) {
    b.SetPusher([this](const std::string& t, const std::string& body) { seen.emplace_back(t, body); });
  }
};

// In pushing mode the order's status push arrives inside the order's own replies (11750 then
// 16850), and a fill of 1 lot pushes the fill (11950) and then the status with 10053=1. In polled
// mode the order gets only 11750, and the fill reaches the pusher not at all.
TEST(SimOrderBook, ShouldPushStatusAndFillsWhenPushingAndNothingWhenPolled) {
  for (bool pushing : {true, false}) {
    SCOPED_TRACE(pushing ? "pushing" : "polled");
    SimOrderBook b("a");
    b.SetPushing(pushing);
    Pushes p;
    p.Attach(b);
    SimReplies r;
    const std::string no = Order(b, "L1", 3, &r);
    ASSERT_FALSE(no.empty());
    EXPECT_EQ(Get(r[0].second, "10901"), "Y");
    EXPECT_EQ(Get(r[0].second, "10067"), "L1");
    EXPECT_EQ(Types(r), pushing ? (std::vector<std::string>{"11750", "16850"}) : std::vector<std::string>{"11750"});
    ASSERT_TRUE(b.Fill(no, 1));
    if (pushing) {
      ASSERT_EQ(p.seen.size(), 2u);
      EXPECT_EQ(p.seen[0].first, "11950");
      EXPECT_EQ(Get(p.seen[0].second, "10901"), "Y");  // a fill push is handled only with its result
      EXPECT_EQ(Get(p.seen[0].second, "10059"), "1");
      EXPECT_EQ(Get(p.seen[0].second, "10051"), no);
      EXPECT_EQ(p.seen[1].first, "16850");
      EXPECT_EQ(Get(p.seen[1].second, "10053"), "1");
    } else {
      EXPECT_TRUE(p.seen.empty());
    }
  }
}

// Order of 3 lots: filling 2 and then 5 records 2 and 1, so two fills add up to 3 and the order is
// final. After that, Fill, Reject and CancelByExchange all return false, as Fill does for an
// unknown order number.
TEST(SimOrderBook, ShouldClampFillsToTheOpenVolumeAndRefuseFinalOrders) {
  SimOrderBook b("a");
  b.SetPushing(false);
  const std::string no = Order(b, "L1", 3);
  EXPECT_TRUE(b.Fill(no, 2));
  EXPECT_TRUE(b.Fill(no, 5));  // only one lot is left
  SimOrder o;
  ASSERT_TRUE(b.Find(no, &o));
  EXPECT_EQ(o.filled, 3);
  EXPECT_EQ(o.status, kx::sim::kSimFilled);
  EXPECT_FALSE(b.Fill(no, 1));
  EXPECT_FALSE(b.Reject(no));
  EXPECT_FALSE(b.CancelByExchange(no));
  EXPECT_FALSE(b.Fill("999999", 1));
  ASSERT_EQ(b.Fills().size(), 2u);
  EXPECT_EQ(b.Fills()[0].volume + b.Fills()[1].volume, 3);
  EXPECT_NE(b.Fills()[0].fillNo, b.Fills()[1].fillNo);
  EXPECT_EQ(b.Fills()[0].price, 71000);
}

// Cancel first answers 13750 with Y for any known order. The follow-up outcome is N only when
// nothing is open: 3 lots resting become 3 cancelled; 1 of 3 filled becomes part-cancelled with 2
// cancelled; fully filled stays filled with 0 cancelled.
TEST(SimOrderBook, ShouldCancelWhatIsOpenAndAnswerEveryKnownOrder) {
  struct Case {
    const char* name;
    int filledFirst;  // lots filled before the cancel (of 3)
    const char* answer;
    int status;
    int cancelled;
  } cases[] = {
      {"resting", 0, "Y", kx::sim::kSimCancelled, 3},
      {"partly filled", 1, "Y", kx::sim::kSimPartCancelled, 2},
      {"filled", 3, "Y", kx::sim::kSimFilled, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimOrderBook b("a");
    const std::string no = Order(b, "L1", 3);
    if (c.filledFirst) b.Fill(no, c.filledFirst);
    SimReplies r = b.Cancel(Msg("11800", "10051=" + no + "|"));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].first, "13750");
    EXPECT_EQ(Get(r[0].second, "10901"), c.answer);
    ASSERT_EQ(r.size(), 2u);  // pushing by default: the outcome follows
    EXPECT_EQ(Get(r[1].second, "10901"), c.filledFirst == 3 ? "N" : "Y");
    SimOrder o;
    ASSERT_TRUE(b.Find(no, &o));
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.cancelled, c.cancelled);
  }
  SimOrderBook b("a");
  // An unknown order number gets one N answer and no follow-up.
  SimReplies r = b.Cancel(Msg("11800", "10051=nope|"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Get(r[0].second, "10901"), "N");
}

TEST(SimOrderBook, ShouldAnswerStatusPollsAfterTheCursorAndFillPollsAfterTheirs) {
  SimOrderBook b("a");
  b.SetPushing(false);
  // Seeds one older order row with cursor r1 and one older fill row; both come before the orders
  // placed in this test.
  b.SetStaticRows({{{"10051", "old"}, {"10331", "r1"}}}, {{{"10051", "old"}, {"10064", "T0"}, {"10331", "r1"}}});
  const std::string n1 = Order(b, "L1"), n2 = Order(b, "L2"), n3 = Order(b, "L3");
  SimOrder o1, o2;
  b.Find(n1, &o1);
  b.Find(n2, &o2);
  // The cases show that a query carrying 10330 returns the rows after the 10331 cursor, capped at
  // 10332 rows when that is given. With no cursor or an unknown cursor, the rows start at the
  // beginning. Without 10330 the cursor is ignored.
  struct Case {
    std::string query;
    std::vector<std::string> orders;  // 10051 of the rows, in order
  } cases[] = {
      {"10330=2|10331=" + o1.cursor + "|10332=1|", {n2}},
      {"10330=5|10331=" + o1.cursor + "|", {n2, n3}},
      {"10330=2|10332=1|", {"old"}},
      {"10330=2|10331=r1|10332=2|", {n1, n2}},
      {"10330=2|10331=unknown|10332=1|", {"old"}},
      {"10331=" + o2.cursor + "|", {"old", n1, n2, n3}},  // not a poll: the whole list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The reply is a header whose 10029 gives the row count, then one reply per row, each echoing
    // the request's 10908 and 10330.
    SimReplies r = b.OrdersQuery(Msg("11400", "10908=7|" + c.query));
    ASSERT_EQ(r.size(), c.orders.size() + 1);
    EXPECT_EQ(Get(r[0].second, "10029"), std::to_string(c.orders.size()));
    for (size_t i = 0; i < c.orders.size(); ++i) {
      EXPECT_EQ(Get(r[i + 1].second, "10051"), c.orders[i]);
      EXPECT_EQ(Get(r[i + 1].second, "10908"), "7");
      EXPECT_EQ(Get(r[i + 1].second, "10330"), Get(kx::sim::Soh(c.query), "10330"));
    }
  }
  b.Fill(n1, 1);
  b.Fill(n3, 2);
  const auto fills = b.Fills();
  // Header plus the seeded fill and the two live fills gives 4 replies. Fills() holds only the
  // live fills, so the cursor of fills[0] (n1's fill) leaves just n3's fill.
  SimReplies all = b.FillsQuery(Msg("11500", "10330=2|"));
  ASSERT_EQ(all.size(), 4u);
  SimReplies after = b.FillsQuery(Msg("11500", "10330=2|10331=" + fills[0].cursor + "|"));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(Get(after[1].second, "10051"), n3);
  EXPECT_EQ(Get(after[1].second, "10059"), "2");
  EXPECT_EQ(Get(after[1].second, "10064"), fills[1].fillNo);
}

// With auto-fill, each accepted order is filled completely and the listener hears it. The refused
// L2 is still entered in the ledger, in request order, but marked not accepted, with no order
// number, and FindByRef cannot find it.
TEST(SimOrderBook, ShouldKeepEveryOrderRequestInTheLedgerOnce) {
  SimOrderBook b("a");
  b.SetAutoFill(true);
  std::vector<std::pair<std::string, std::string>> heard;
  b.SetFillListener([&](const SimOrder& o, const kx::sim::SimFill& f) { heard.emplace_back(o.ref, f.fillNo); });
  Order(b, "L1", 2);
  const std::pair<std::string, std::string> refuse{"-9", "no"};
  // Passing a refusal makes the book answer N even to this bare request.
  SimReplies r = b.Order(Msg("11700", "10057=1|10067=L2|"), &refuse);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Get(r[0].second, "10901"), "N");
  EXPECT_EQ(Get(r[0].second, "10067"), "L2");
  Order(b, "L3", 1);
  const auto ledger = b.Ledger();
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].ref, "L1");
  EXPECT_TRUE(ledger[0].accepted);
  EXPECT_FALSE(ledger[1].accepted);
  EXPECT_TRUE(ledger[1].orderNo.empty());
  EXPECT_EQ(ledger[2].ref, "L3");
  ASSERT_EQ(heard.size(), 2u);  // auto-fill: each accepted order filled once, completely
  EXPECT_EQ(heard[0].first, "L1");
  EXPECT_EQ(heard[1].first, "L3");
  SimOrder o;
  ASSERT_TRUE(b.FindByRef("L1", &o));
  EXPECT_EQ(o.status, kx::sim::kSimFilled);
  EXPECT_FALSE(b.FindByRef("L2", &o));
}

// The pushes are cleared after the fill so that only the reject's own push is counted: one status
// push with N and 10053=7. The 3 lots still open become cancelled, leaving none open.
TEST(SimOrderBook, ShouldRejectAnOpenOrderAndPushTheRefusal) {
  SimOrderBook b("a");
  Pushes p;
  p.Attach(b);
  const std::string no = Order(b, "L1", 4);
  b.Fill(no, 1);
  p.seen.clear();
  ASSERT_TRUE(b.Reject(no, "bad"));
  ASSERT_EQ(p.seen.size(), 1u);
  EXPECT_EQ(p.seen[0].first, "16850");
  EXPECT_EQ(Get(p.seen[0].second, "10901"), "N");
  EXPECT_EQ(Get(p.seen[0].second, "10053"), "7");
  SimOrder o;
  b.Find(no, &o);
  EXPECT_EQ(o.cancelled, 3);
  EXPECT_EQ(o.Open(), 0);
}

}  // namespace
