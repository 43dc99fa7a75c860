// The order tracker alone, on tick numbers: matching answers to routed orders, polls and their
// bounds, synthesised pushes only on a change, fills counted once, and today's list replaced
// without losing what is tracked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "relay/testing/TextsTable.h"
#include "relay/accounts/OrderTracker.h"
#include "relay/accounts/TrackingTexts.h"

namespace kx::relay {
namespace {

// A message as the answer thread sees it ("|" for SOH in body).
class Packet {
 public:
  // Builds a complete FIX 4.2 message from the type and a "|"-separated body. The header is fixed
  // (sender 0004, target a1, sequence 1), and the sending time and a placeholder length and
  // checksum are added. Every "|" is turned into SOH, and the bytes are copied into a fresh packet
  // whose used length is set before the fields are indexed. EXPECT rather than ASSERT is used
  // because gtest's fatal assertions cannot sit in a constructor; on failure the whole text is
  // printed.
  Packet(const std::string& type, const std::string& pipeBody) : p_(std::make_unique<fix::FixPacket>()) {
    std::string s = "8=FIX.4.2|9=0|35=" + type + "|49=0004|56=a1|34=1|" + pipeBody + "52=20260302-10:00:00|10=000|";
    for (char& c : s)
      if (c == '|') c = '\x01';
    std::memcpy(p_->data, s.data(), s.size());
    p_->Clear();
    p_->used() = static_cast<uint16_t>(s.size());
    EXPECT_EQ(fix::IndexFields(*p_), 0) << s;
  }
  // The view reads the packet this object owns. Callers build a temporary Packet and pass view()
  // straight into the tracker, and the temporary lives until the end of that full expression, so
  // the view stays valid for the whole call.
  fix::MsgView view() const { return fix::View(*p_); }

 private:
  std::unique_ptr<fix::FixPacket> p_;
};

// Walks the SOH-separated fields of a poll body and returns the first value whose field starts
// with tag followed by "=". Because the "=" is part of the key, tag 10331 does not match a field
// "103310=...". The result "(absent)" lets a test tell a missing tag apart from an empty value,
// e.g. Field("10330=2\x0110332=1", "10332") is "1".
std::string Field(const std::string& body, const std::string& tag) {
  const std::string key = tag + "=";
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\x01', pos);
    if (end == std::string::npos) end = body.size();
    if (body.compare(pos, key.size(), key) == 0) return body.substr(pos + key.size(), end - pos - key.size());
    pos = end + 1;
  }
  return "(absent)";
}

// Same lookup over a synthesised push's tag/value pairs, with the same "(absent)" sentinel.
std::string Get(const TrackerPush& p, const std::string& tag) {
  for (const auto& [t, v] : p.fields)
    if (t == tag) return v;
  return "(absent)";
}

// One tracker with the poll context (account a1, p1, today 20260302) and a clock that tests move
// by hand in milliseconds from 100000. No real time passes, so each due time below is reached
// exactly.
class OrderTrackerTest : public ::testing::Test {
 protected:
  // The routed order every test uses; only the reference and the volume vary, so fields echoed in
  // pushes (contract cu2606, volume) are known in advance.
  TrackedOrder Routed(const std::string& ref, int volume = 3) {
    TrackedOrder o;
    o.exchange = "1";
    o.tradingCode = "T1";
    o.contract = "cu2606";
    o.direction = "1";
    o.openClose = "0";
    o.hedge = "1";
    o.volume = volume;
    o.price = "71000";
    o.ref = ref;
    return o;
  }
  // Routes an order and answers it "Y" with order number no; returns what the answer caused.
  TrackerOut Place(const std::string& ref, const std::string& no, int volume = 3, Tracking mode = Tracking::kPolled) {
    tr_.Routed(Routed(ref, volume), now_);
    TrackerOut out;
    tr_.OrderAnswer(Packet("11750", "10901=Y|10902=0|10903=OK|10051=" + no + "|10067=" + ref + "|").view(), mode,
                    ctx_, now_, &out);
    return out;
  }
  // Feeds a status poll answer: by default a header row (10029=1 announcing one row) and then the
  // row itself, both as 11450 at the current time. Pass header=false to send a further row for the
  // same answer.
  TrackerOut Status(const std::string& pipeRow, bool header = true) {
    TrackerOut out;
    if (header) tr_.StatusPollAnswer(Packet("11450", "10901=Y|10330=2|10029=1|").view(), now_, &out);
    tr_.StatusPollAnswer(Packet("11450", "10330=2|" + pipeRow).view(), now_, &out);
    return out;
  }
  // Rows are fed without a header; fill counting and the fills cursor are driven by the rows
  // alone.
  TrackerOut FillRow(const std::string& pipeRow) {
    TrackerOut out;
    tr_.FillPollAnswer(Packet("11550", "10330=2|" + pipeRow).view(), &out);
    return out;
  }
  TrackerOut Run() {
    TrackerOut out;
    tr_.RunPolls(ctx_, now_, &out);
    return out;
  }
  // Counts only status polls (11400); fill polls (11500) and cancel polls of other types are left
  // out.
  size_t StatusPolls(const TrackerOut& out) {
    size_t n = 0;
    for (auto& p : out.polls) n += p.type == "11400";
    return n;
  }

  OrderTracker tr_;
  PollContext ctx_{"a1", "p1", "20260302"};
  uint64_t now_ = 100000;
};

TEST_F(OrderTrackerTest, ShouldPollAnAnsweredOrderAtOnceWithTheCursorBeforeIt) {
  TrackerOut first = Place("L1", "n1");
  ASSERT_EQ(first.polls.size(), 1u);
  const std::string& b = first.polls[0].body;
  EXPECT_EQ(first.polls[0].type, "11400");
  EXPECT_EQ(Field(b, "10001"), "a1");
  EXPECT_EQ(Field(b, "10002"), "p1");
  EXPECT_EQ(Field(b, "10049"), "20260302");
  EXPECT_EQ(Field(b, "10050"), "20260302");
  // Nothing has been listed yet, so there is no cursor to continue from.
  EXPECT_EQ(Field(b, "10331"), "(absent)");
  EXPECT_EQ(Field(b, "10330"), "2");
  EXPECT_EQ(Field(b, "10332"), "1");
  // Answers that poll; the row's 10331 becomes the cursor that the next order's poll starts from.
  Status("10051=n1|10062=X1|10053=3|10331=c1|");
  TrackerOut second = Place("L2", "n2");
  ASSERT_EQ(second.polls.size(), 1u);
  EXPECT_EQ(Field(second.polls[0].body, "10331"), "c1");
}

TEST_F(OrderTrackerTest, ShouldMatchOnlyANonEmptyReferenceAndTakeTheOldest) {
  // An order with an empty reference could never be matched to its answer, so Routed does not keep
  // it.
  tr_.Routed(Routed(""), now_);  // no reference: never tracked
  EXPECT_TRUE(tr_.newOrders().empty());
  tr_.Routed(Routed("L1", 1), now_);
  tr_.Routed(Routed("L1", 2), now_);
  TrackerOut out;
  // An answer with an empty 10067 matches nothing: both L1 orders stay new and today's list stays
  // empty.
  tr_.OrderAnswer(Packet("11750", "10901=Y|10051=n0|10067=|").view(), Tracking::kPolled, ctx_, now_, &out);
  EXPECT_EQ(tr_.newOrders().size(), 2u);
  EXPECT_TRUE(tr_.today().empty());
  tr_.OrderAnswer(Packet("11750", "10901=Y|10051=n1|10067=L1|").view(), Tracking::kPolled, ctx_, now_, &out);
  ASSERT_EQ(tr_.today().size(), 1u);
  EXPECT_EQ(tr_.today()[0].volume, 1);  // the older of the two
  // A refusal for the reused reference removes the remaining L1 from the new orders and adds
  // nothing to today's list.
  tr_.OrderAnswer(Packet("11750", "10901=N|10902=-3|10903=no|10067=L1|").view(), Tracking::kPolled, ctx_, now_, &out);
  EXPECT_TRUE(tr_.newOrders().empty());
  EXPECT_EQ(tr_.today().size(), 1u);
}

TEST_F(OrderTrackerTest, ShouldSynthesiseAPushOnlyWhenTheStatusChanges) {
  Place("L1", "n1");
  TrackerOut a = Status("10051=n1|10062=X1|10053=3|10331=c1|");
  ASSERT_EQ(a.pushes.size(), 1u);
  EXPECT_EQ(a.pushes[0].type, "16850");
  EXPECT_TRUE(a.pushes[0].ok);
  EXPECT_EQ(Get(a.pushes[0], "10062"), "X1");
  EXPECT_EQ(Get(a.pushes[0], "10053"), "3");
  // 10057 and 10035 come from the routed order (volume 3, contract cu2606), not from the status
  // row.
  EXPECT_EQ(Get(a.pushes[0], "10057"), "3");
  EXPECT_EQ(Get(a.pushes[0], "10035"), "cu2606");
  // Run sends the next due poll before each Status call answers it. An answer with the same status
  // as stored makes no push; only the change of 10053 from 3 to 1 does.
  now_ += 1000;
  Run();
  EXPECT_TRUE(Status("10051=n1|10062=X1|10053=3|10331=c1|").pushes.empty());
  now_ += 5000;
  Run();
  TrackerOut c = Status("10051=n1|10062=X1|10053=1|10331=c1|");
  ASSERT_EQ(c.pushes.size(), 1u);
  EXPECT_EQ(Get(c.pushes[0], "10053"), "1");
}

TEST_F(OrderTrackerTest, ShouldEndPollingOnARefusalWithRejectedText) {
  Place("L1", "n1");
  // The row has no exchange number, but status 7 is still taken. It is told as a refusal with code
  // -1 and 10063=3, and the order is then finished: a minute later Run sends no status poll for
  // it.
  TrackerOut out = Status("10051=n1|10062=|10053=7|10331=c1|");
  ASSERT_EQ(out.pushes.size(), 1u);
  EXPECT_FALSE(out.pushes[0].ok);
  EXPECT_EQ(out.pushes[0].code, "-1");
  EXPECT_EQ(out.pushes[0].text, platform::Utf8ToGbk("废单"));
  EXPECT_EQ(Get(out.pushes[0], "10063"), "3");
  EXPECT_EQ(Get(out.pushes[0], "10053"), "7");
  now_ += 60000;
  EXPECT_EQ(StatusPolls(Run()), 0u);
}

TEST_F(OrderTrackerTest, ShouldNotStoreAStatusWithoutExchangeNumber) {
  Place("L1", "n1");
  TrackerOut out = Status("10051=n1|10062=|10053=3|10331=c1|");
  EXPECT_TRUE(out.pushes.empty());
  // Status 3 without an exchange number is not stored (-1 stays), so no push is made and the order
  // keeps being polled.
  EXPECT_EQ(tr_.today()[0].status, -1);
  now_ += 1000;
  EXPECT_EQ(StatusPolls(Run()), 1u);  // still followed
}

TEST_F(OrderTrackerTest, ShouldKeepOnePollOutstandingPerOrderAndBackOffWhileNothingChanges) {
  Place("L1", "n1");  // poll at 100000, outstanding
  now_ += 1000;
  EXPECT_EQ(StatusPolls(Run()), 0u) << "the first poll is still unanswered";
  Status("10051=n1|10062=X1|10053=3|10331=c1|");  // a change: shortest gap
  std::vector<uint64_t> sent;
  // Twelve seconds in 50 ms steps. Each poll that goes out is answered at once with an unchanged
  // status, so the tracker should stretch the gap each time. Gaps are checked from the third poll
  // on, with 50 ms allowed over the longest gap because time only moves in 50 ms steps.
  for (int ms = 0; ms < 12000; ms += 50) {
    now_ += 50;
    if (StatusPolls(Run()) == 1) {
      sent.push_back(now_);
      Status("10051=n1|10062=X1|10053=3|10331=c1|");  // the same status every time
    }
  }
  ASSERT_GE(sent.size(), 4u);
  // Gaps grow (300, 600, 1200, 2400, ...) and never pass the longest gap.
  for (size_t i = 2; i < sent.size(); ++i) {
    const uint64_t gap = sent[i] - sent[i - 1], before = sent[i - 1] - (i >= 2 ? sent[i - 2] : 0);
    EXPECT_GE(gap, before) << i;
    EXPECT_LE(gap, OrderTracker::kLongestPollGapMs + 50) << i;
  }
  // If every poll came at the shortest gap there would be 12000 / kFirstPollGapMs of them; backing
  // off must send fewer.
  EXPECT_LT(sent.size(), 12000u / OrderTracker::kFirstPollGapMs);
}

TEST_F(OrderTrackerTest, ShouldPollAgainWhenAnAnswerIsLost) {
  Place("L1", "n1");
  // Place's poll went out at 100000 and is never answered. One ms before kPollLostMs it still
  // counts as outstanding; one ms after, it is taken as lost and sent again.
  now_ += OrderTracker::kPollLostMs - 1;
  EXPECT_EQ(StatusPolls(Run()), 0u);
  now_ += 2;
  EXPECT_EQ(StatusPolls(Run()), 1u);
}

TEST_F(OrderTrackerTest, ShouldSayWhenThePollsFallDueSoAWaitNeverSleepsPastThem) {
  EXPECT_EQ(tr_.NextDue(now_), UINT32_MAX) << "nothing followed";
  Place("L1", "n1");
  // Place already sent the status poll, so the only due poll is the first fill poll, and Run below
  // sends just that one.
  EXPECT_EQ(tr_.NextDue(now_), 0u) << "the first fill poll is due at once";
  TrackerOut first = Run();
  ASSERT_EQ(first.polls.size(), 1u);
  // An empty fill answer (10029=0) frees the fill poll; the next one is then kFillPollGapMs + 1 ms
  // away.
  tr_.FillPollAnswer(Packet("11550", "10901=Y|10330=2|10029=0|").view(), &first);
  EXPECT_EQ(tr_.NextDue(now_), OrderTracker::kFillPollGapMs + 1);
  Status("10051=n1|10062=X1|10053=3|10331=c1|");
  // Sleeping exactly as long as told always finds a poll to send, and one ms less never does.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const uint32_t wait = tr_.NextDue(now_);
    ASSERT_GT(wait, 0u);
    ASSERT_LT(wait, UINT32_MAX);
    // Sleeping one ms less than NextDue must find nothing to send, and sleeping exactly NextDue
    // must find at least one poll, so a thread that waits on NextDue never oversleeps a poll.
    now_ += wait - 1;
    EXPECT_TRUE(Run().polls.empty());
    now_ += 1;
    TrackerOut out = Run();
    ASSERT_FALSE(out.polls.empty());
    // Each poll sent is answered by its type, so none stays outstanding into the next round.
    for (auto& p : out.polls)
      if (p.type == "11400") Status("10051=n1|10062=X1|10053=3|10331=c1|");
      else tr_.FillPollAnswer(Packet("11550", "10901=Y|10330=2|10029=0|").view(), &out);
  }
  // Status 5 with 10063=3 ends the order. With nothing open, neither status nor fill polls remain,
  // and NextDue goes back to UINT32_MAX.
  Status("10051=n1|10062=X1|10053=5|10063=3|10331=c1|");
  EXPECT_EQ(tr_.NextDue(now_), UINT32_MAX) << "cancelled: nothing left to poll";
}

TEST_F(OrderTrackerTest, ShouldCapOutstandingPollsPerAccountAndGoInListOrder) {
  const size_t n = OrderTracker::kMaxOutstandingPolls + 4;
  size_t atOnce = 0;
  // Each Place tries to poll its order at once; only the first kMaxOutstandingPolls of the kMax+4
  // orders find room.
  for (size_t i = 0; i < n; ++i) atOnce += StatusPolls(Place("L" + std::to_string(i), "n" + std::to_string(i)));
  EXPECT_EQ(atOnce, OrderTracker::kMaxOutstandingPolls);
  now_ += 400;
  EXPECT_EQ(StatusPolls(Run()), 0u) << "no room while the first polls are unanswered";
  // The oldest poll is answered with nothing listed: that order waits longer, and the room goes
  // to the next due order in list order, the first one not polled yet.
  TrackerOut h;
  // The header with 10029=0 ends the oldest outstanding poll with no rows. That frees one slot,
  // which goes to today()[kMax], the first order never polled, stamped with the current time.
  tr_.StatusPollAnswer(Packet("11450", "10901=Y|10330=2|10029=0|").view(), now_, &h);
  TrackerOut next = Run();
  ASSERT_EQ(StatusPolls(next), 1u);
  EXPECT_EQ(tr_.today()[OrderTracker::kMaxOutstandingPolls].lastPoll, now_);
}

TEST_F(OrderTrackerTest, ShouldAnswerACancelByWhatTheCancelPollFinds) {
  struct Case {
    const char* name;
    std::string row;  // the cancel poll's answer
    bool ok;
    const char* text;
  } cases[] = {
      {"cancelled", "10062=X1|10053=5|10063=3|10059=0|", true, "OK"},
      {"filled", "10062=X1|10053=0|10059=3|", false, "全部成交"},
      {"filled, status not final yet", "10062=X1|10053=1|10059=3|", false, "全部成交"},
  };
  // The tracker is reset for each case. n0 and n1 each get a status and a cursor (c0, c1), then a
  // cancel of n1 is answered as taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tr_ = OrderTracker();
    Place("L0", "n0");
    Place("L1", "n1");
    Status("10051=n0|10062=X0|10053=3|10331=c0|");
    Status("10051=n1|10062=X1|10053=3|10331=c1|");
    TrackerOut cancel;
    tr_.CancelAnswer(Packet("13750", "10901=Y|10051=n1|").view(), ctx_, now_, &cancel);
    ASSERT_EQ(cancel.polls.size(), 1u);
    // The cancel poll lists with 10330=5 starting after n0's cursor, so n1's own row is in its
    // answer.
    EXPECT_EQ(Field(cancel.polls[0].body, "10330"), "5");
    EXPECT_EQ(Field(cancel.polls[0].body, "10331"), "c0");  // the order before it
    // The cancel answer's 11850 depends on the row: status 5 with 10063=3 means cancelled (ok).
    // Three lots filled of a volume of 3 means the cancel came too late (not ok), even while the
    // status still says 1.
    TrackerOut out = Status("10051=n1|10331=c1|" + c.row);
    const TrackerPush* p = nullptr;
    for (auto& x : out.pushes)
      if (x.type == "11850") p = &x;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ok, c.ok);
    EXPECT_EQ(p->text, platform::Utf8ToGbk(c.text));
    // Later answers for the same order must not produce a second 11850.
    now_ += 10000;
    Status("10051=n1|10331=c1|" + c.row);
    TrackerOut again = Status("10051=n1|10331=c1|" + c.row);
    for (auto& x : again.pushes) EXPECT_NE(x.type, "11850") << "told twice";
  }
}

TEST_F(OrderTrackerTest, ShouldLogACancelOfAnUnknownOrderAndNotPollIt) {
  TrackerOut out;
  // No tracked order has number ghost, so no poll is made and two log lines are written, the
  // second naming the order. The refused cancel below is added to the same out, so polls stays
  // empty across both calls.
  tr_.CancelAnswer(Packet("13750", "10901=Y|10051=ghost|").view(), ctx_, now_, &out);
  EXPECT_TRUE(out.polls.empty());
  ASSERT_EQ(out.log.size(), 2u);
  EXPECT_NE(out.log[1].find("ghost"), std::string::npos);
  tr_.CancelAnswer(Packet("13750", "10901=N|10051=ghost|").view(), ctx_, now_, &out);
  EXPECT_TRUE(out.polls.empty());
}

TEST_F(OrderTrackerTest, ShouldCountEachFillOnceAndIgnoreAnOverFill) {
  Place("L1", "n1", 3);
  Status("10051=n1|10062=X1|10053=1|10331=c1|");
  now_ += 1000;
  TrackerOut run = Run();
  // With one of three lots still open, the fill poll (11500) comes after the status poll and
  // starts with no fills cursor.
  ASSERT_EQ(run.polls.back().type, "11500");
  EXPECT_EQ(Field(run.polls.back().body, "10331"), "(absent)");
  struct Step {
    std::string row;
    bool pushed;
    int filled;
    std::string fillNo;
  } steps[] = {
      {"10051=n1|10064=T1|10059=2|10060=71000|10093=10:00:01|10331=f1|", true, 2, "T1"},
      {"10051=n1|10064=T1|10059=2|10060=71000|10331=f1|", false, 2, ""},  // the same fill again
      {"10051=n1|10064=T2|10059=2|10060=71000|10331=f2|", false, 2, ""},  // more than is open
      {"10051=n1|10064=T3|10059=1|10060=71010|10331=f3|", true, 3, "T3"},
      {"10051=other|10064=T4|10059=1|10331=f4|", false, 3, ""},
  };
  // Steps trace the count for volume 3: T1 brings 2 (filled 2); T1 again is a duplicate; T2's 2
  // lots exceed the 1 still open and are dropped whole; T3 brings the last lot (filled 3); a row
  // of another order is ignored.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.row);
    TrackerOut out = FillRow(s.row);
    EXPECT_EQ(out.pushes.size(), s.pushed ? 1u : 0u);
    EXPECT_EQ(tr_.today()[0].filled, s.filled);
    if (s.pushed) {
      EXPECT_EQ(out.pushes[0].type, "11950");
      EXPECT_EQ(Get(out.pushes[0], "10062"), "X1");
      EXPECT_EQ(Get(out.pushes[0], "10064"), s.fillNo);
      // The pushed 10059 is that fill's own lots: for T1, 2 - 0 = 2; for T3, 3 - 2 = 1.
      EXPECT_EQ(Get(out.pushes[0], "10059"), std::to_string(s.filled - (s.filled == 2 ? 0 : 2)));
    }
  }
  // The cursor follows every row read, including the ignored ones, so the last is f4.
  EXPECT_EQ(tr_.fillsCursor(), "f4");
  // Nothing open any more: no fill poll.
  tr_.FillPollAnswer(Packet("11550", "10901=Y|10330=2|10029=0|").view(), &run);
  now_ += 10000;
  // Order n1 is fully filled, so after ten seconds there is nothing to poll fills for.
  for (auto& p : Run().polls) EXPECT_NE(p.type, "11500");
}

TEST_F(OrderTrackerTest, ShouldPollFillsOneAtATimeFromTheLastCursor) {
  Place("L1", "n1", 2);
  now_ += 600;
  TrackerOut a = Run();
  size_t fillPolls = 0;
  for (auto& p : a.polls) fillPolls += p.type == "11500";
  EXPECT_EQ(fillPolls, 1u);
  now_ += 600;
  // Only one fill poll may be outstanding, so the second Run sends none until the first is
  // answered.
  for (auto& p : Run().polls) EXPECT_NE(p.type, "11500") << "the first is unanswered";
  TrackerOut h;
  tr_.FillPollAnswer(Packet("11550", "10901=Y|10330=2|10029=1|").view(), &h);
  // The next fill poll starts from the cursor of the last fill row, f9.
  FillRow("10051=n1|10064=T1|10059=1|10331=f9|");
  now_ += 600;
  TrackerOut b = Run();
  ASSERT_FALSE(b.polls.empty());
  EXPECT_EQ(b.polls.back().type, "11500");
  EXPECT_EQ(Field(b.polls.back().body, "10331"), "f9");
}

TEST_F(OrderTrackerTest, ShouldKeepOrdersAnsweredWhileTheListIsOnItsWay) {
  Place("L1", "n1");
  FillRow("10051=n1|10064=T1|10059=1|10331=f1|");
  // The list query goes out; n2 is answered afterwards and must survive the list replacing today's
  // orders.
  tr_.ListSent();
  Place("L2", "n2");  // answered while the query is in flight
  EXPECT_EQ(tr_.today().size(), 2u);
  // Rows come in list order; orders answered after ListSent and absent from the list are kept
  // after them, giving old, n1, n2.
  tr_.ListHeader(2);
  tr_.ListRow(Packet("11450", "10051=old|10057=1|10059=1|10053=0|10331=c0|").view(), "cu2606");
  tr_.ListRow(Packet("11450", "10051=n1|10062=X1|10057=3|10059=2|10053=1|10331=c1|").view(), "cu2606");
  ASSERT_EQ(tr_.today().size(), 3u);
  EXPECT_EQ(tr_.today()[0].orderNo, "old");
  EXPECT_EQ(tr_.today()[1].orderNo, "n1");
  EXPECT_EQ(tr_.today()[2].orderNo, "n2");
  // n1 keeps its tracking: its reference, its poll and the fills already counted.
  EXPECT_EQ(tr_.today()[1].ref, "L1");
  EXPECT_TRUE(tr_.today()[1].orderPoll);
  // The row says 10059=2, but the tracker's own count of 1 stays. That is why fill T1 is not told
  // again and T2 still is.
  EXPECT_EQ(tr_.today()[1].filled, 1);
  EXPECT_EQ(tr_.today()[1].cursor, "c1");
  EXPECT_TRUE(FillRow("10051=n1|10064=T1|10059=1|10331=f1|").pushes.empty());
  EXPECT_EQ(FillRow("10051=n1|10064=T2|10059=1|10331=f2|").pushes.size(), 1u);
  // A list that is abandoned half-way changes nothing.
  tr_.ListSent();
  tr_.ListHeader(5);
  tr_.ListRow(Packet("11450", "10051=x|10331=c9|").view(), "cu2606");
  // A header announcing 5 rows, only one row, then ListAbandoned: the half list is dropped and
  // today's list is as before.
  tr_.ListAbandoned();
  EXPECT_EQ(tr_.today().size(), 3u);
}

// A list row may leave out the volume or claim more filled than its volume; neither may leave a
// tracked order with more fills counted than its volume (found by the tracker's fuzz target).
TEST_F(OrderTrackerTest, ShouldNeverLeaveAListedOrderOverFilled) {
  // Pushed tracking: the fill comes as an 11950 push, not through polls, and fills the whole
  // volume of 2.
  Place("L1", "n1", 2, Tracking::kPushed);
  TrackerOut out;
  tr_.Push(Packet("11950", "10051=n1|10064=T1|10059=2|").view(), &out);
  ASSERT_EQ(tr_.today()[0].filled, 2);
  tr_.ListSent();
  tr_.ListHeader(2);
  // A row without 10057 keeps the tracked volume of 2 and its 2 counted fills. For x1 the row
  // claims 5 filled of volume 1, and the count stays within the volume (1).
  tr_.ListRow(Packet("11450", "10051=n1|10053=0|").view(), "cu2606");  // no 10057
  tr_.ListRow(Packet("11450", "10051=x1|10057=1|10059=5|10053=0|").view(), "cu2606");
  ASSERT_EQ(tr_.today().size(), 2u);
  EXPECT_EQ(tr_.today()[0].volume, 2);
  EXPECT_EQ(tr_.today()[0].filled, 2);
  EXPECT_EQ(tr_.today()[1].filled, 1);

  // Listed without its volume before its answer came: the routed volume counts.
  tr_.ListSent();
  tr_.ListHeader(1);
  // n2 is listed before its answer arrives and without a volume. When it is then answered, the
  // routed volume 2 is used, so a fill of 2 lots is counted in full.
  tr_.ListRow(Packet("11450", "10051=n2|10053=1|").view(), "cu2606");
  Place("L2", "n2", 2, Tracking::kPushed);
  ASSERT_EQ(tr_.today()[0].orderNo, "n2");  // then n1, tracked and not in this list
  EXPECT_EQ(tr_.today()[0].volume, 2);
  tr_.Push(Packet("11950", "10051=n2|10064=T9|10059=2|").view(), &out);
  EXPECT_EQ(tr_.today()[0].filled, 2);
}

TEST_F(OrderTrackerTest, ShouldForgetTodaysListButNotUnansweredOrdersWhenTheDayChanges) {
  EXPECT_FALSE(tr_.StartDay("20260302")) << "the first day is nothing to forget";
  Place("L1", "000001");
  FillRow("10051=000001|10064=T1|10059=1|10331=f1|");
  tr_.Routed(Routed("L2"), now_);
  // The same date again forgets nothing; only a new date returns true.
  EXPECT_FALSE(tr_.StartDay("20260302"));
  EXPECT_EQ(tr_.today().size(), 1u);
  EXPECT_TRUE(tr_.StartDay("20260303"));
  EXPECT_TRUE(tr_.today().empty());
  EXPECT_TRUE(tr_.fillsCursor().empty()) << "yesterday's cursor would skip today's first fills";
  // L2 was routed and never answered; an unanswered order outlives the day change.
  EXPECT_EQ(tr_.newOrders().size(), 1u);
  // Today's 000001 is a new order with its own volume.
  Place("L3", "000001", 1);
  ASSERT_EQ(tr_.today().size(), 1u);
  EXPECT_EQ(tr_.today()[0].volume, 1);
  EXPECT_EQ(tr_.today()[0].filled, 0);
  // Yesterday's T1 was counted for yesterday's 000001; today's order of the same number counts its
  // own T1 again.
  EXPECT_EQ(FillRow("10051=000001|10064=T1|10059=1|10331=f1|").pushes.size(), 1u);
}

TEST_F(OrderTrackerTest, ShouldClearEverythingButNeverReuseANumber) {
  const uint64_t old = tr_.Routed(Routed("L1"), now_);
  Place("L2", "n2");
  // Clear empties both lists but keeps the routing sequence running, so a number from before (old)
  // is never handed out again.
  tr_.Clear();
  EXPECT_TRUE(tr_.today().empty());
  EXPECT_TRUE(tr_.newOrders().empty());
  const uint64_t fresh = tr_.Routed(Routed("L3"), now_);
  EXPECT_GT(fresh, old);
  // Forgetting the pre-Clear number must not remove L3, which has a different number.
  tr_.Forget(old);  // a request of the previous session refused late
  EXPECT_EQ(tr_.newOrders().size(), 1u);
}

// Orders whose answers went down with their link: kept, then settled from the list of today's
// orders asked after the re-login, each told to the client once, found or not.
class LostOrderTest : public OrderTrackerTest {
 protected:
  // Records a link loss at the current time; routed orders not yet answered become lost.
  TrackerOut Lose() {
    TrackerOut out;
    tr_.LinkLost(now_, &out);
    return out;
  }
  // The list after the re-login: rows "|"-separated bodies; returns what settling them caused.
  TrackerOut List(const std::vector<std::string>& rows, Tracking mode = Tracking::kPolled) {
    // Asks for the recovery list and tags every row with the returned id in 10908, as the real
    // answer would carry it, so the tracker takes the rows as its own list's.
    const std::string id = tr_.RecoverySent(now_);
    TrackerOut out;
    tr_.RecoveryHeader(static_cast<int>(rows.size()), mode, &out);
    for (const std::string& r : rows) tr_.RecoveryRow(Packet("11450", "10908=" + id + "|" + r).view(), "cu2606", mode, &out);
    return out;
  }
  // Pointers into out; they are valid only while that TrackerOut lives.
  static std::vector<const TrackerPush*> Of(const TrackerOut& out, const std::string& type) {
    std::vector<const TrackerPush*> v;
    for (const TrackerPush& p : out.pushes)
      if (p.type == type) v.push_back(&p);
    return v;
  }
};

TEST_F(LostOrderTest, ShouldTellEachLostOrderItsAnswerOrThatItsFateIsUnknown) {
  struct Case {
    const char* name;
    Tracking mode;
    std::vector<std::string> rows;
    bool found;
    const char* orderNo;
    const char* status;  // 10053 of the status push when found
  };
  const Case cases[] = {
      {"placed and resting", Tracking::kPolled, {"10051=s1|10062=X1|10067=L1|10057=3|10059=0|10053=3|10331=c1|"}, true, "s1", "3"},
      {"placed and filled", Tracking::kPushed, {"10051=s1|10062=X1|10067=L1|10057=3|10059=3|10053=0|10331=c1|"}, true, "s1", "0"},
      {"placed on an unfollowed account", Tracking::kNone, {"10051=s1|10062=X1|10067=L1|10057=3|10053=3|"}, true, "s1", "3"},
      {"another reference only", Tracking::kPolled, {"10051=s2|10067=L9|10057=1|10053=3|"}, false, "", ""},
      {"never arrived", Tracking::kPolled, {}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh tracker per case: one routed order L1 is lost, then the list settles it in the case's
    // tracking mode.
    tr_ = OrderTracker{};
    tr_.Routed(Routed("L1"), now_);
    Lose();
    EXPECT_EQ(tr_.LostCount(), 1u);
    EXPECT_TRUE(tr_.RecoveryWanted());
    const TrackerOut out = List(c.rows, c.mode);
    EXPECT_EQ(tr_.LostCount(), 0u);
    EXPECT_FALSE(tr_.RecoveryWanted());
    const auto answers = Of(out, "11750");
    ASSERT_EQ(answers.size(), 1u) << "told exactly once";
    EXPECT_EQ(Get(*answers[0], "10067"), "L1");
    if (c.found) {
      EXPECT_TRUE(answers[0]->ok);
      EXPECT_EQ(Get(*answers[0], "10051"), c.orderNo);
      const auto status = Of(out, "16850");
      ASSERT_EQ(status.size(), 1u);
      EXPECT_EQ(Get(*status[0], "10053"), c.status);
      // Only the pushed case's row reports filled lots; in the other cases the row has none or 0.
      EXPECT_EQ(Get(*status[0], "10059"), c.mode == Tracking::kPushed ? "3" : "0");
      EXPECT_EQ(out.lostTold, 0u);
      // Followed from now on like an order answered on its link (not on unfollowed accounts).
      EXPECT_EQ(tr_.today().size(), c.mode == Tracking::kNone ? 0u : 1u);
    } else {
      EXPECT_FALSE(answers[0]->ok);
      EXPECT_EQ(answers[0]->code, OrderTracker::kLostCode);
      EXPECT_EQ(answers[0]->text, track_text::kLostUnknown);
      EXPECT_TRUE(Of(out, "16850").empty());
      EXPECT_EQ(out.lostTold, 1u);
      EXPECT_TRUE(tr_.today().empty());
    }
  }
}

TEST_F(LostOrderTest, ShouldNotAdoptARowOfAnOrderAlreadyFollowed) {
  // The client reuses its reference: the first order was answered, the second lost.
  Place("L1", "s1");
  // The second L1 has no answer when the link goes, so only it is lost.
  tr_.Routed(Routed("L1"), now_);
  Lose();
  const TrackerOut out = List({"10051=s1|10067=L1|10057=3|10053=3|", "10051=s2|10067=L1|10057=3|10053=3|"});
  const auto answers = Of(out, "11750");
  ASSERT_EQ(answers.size(), 1u);
  // s1 is already followed, so its row is skipped even though its reference matches. s2 is adopted
  // and told as L1's answer, and becomes the second order in today's list.
  EXPECT_EQ(Get(*answers[0], "10051"), "s2");
  ASSERT_EQ(tr_.today().size(), 2u);
  EXPECT_EQ(tr_.today()[1].ref, "L1");
}

TEST_F(LostOrderTest, ShouldTellTheFillsOfAnAdoptedPolledOrderThroughTheFillPolls) {
  tr_.Routed(Routed("L1", 3), now_);
  Lose();
  const std::string id = tr_.RecoverySent(now_);
  now_ += 1000;
  // While the list is on its way no fill poll goes out: its cursor would pass the lost fills.
  for (const TrackerPoll& p : Run().polls) EXPECT_NE(p.type, "11500");
  TrackerOut out;
  tr_.RecoveryHeader(1, Tracking::kPolled, &out);
  // The row says 2 lots filled, yet for a polled account those fills are left to the fill polls.
  // The count goes from 0 to 2 only as T1 and T2 arrive, each told once.
  tr_.RecoveryRow(Packet("11450", "10908=" + id + "|10051=s1|10062=X1|10067=L1|10057=3|10059=2|10053=1|").view(),
                  "cu2606", Tracking::kPolled, &out);
  now_ += 1000;
  bool fillPoll = false;
  for (const TrackerPoll& p : Run().polls) fillPoll = fillPoll || p.type == "11500";
  EXPECT_TRUE(fillPoll);
  TrackerOut h;
  tr_.FillPollAnswer(Packet("11550", "10901=Y|10330=2|10029=2|").view(), &h);
  EXPECT_EQ(FillRow("10051=s1|10064=T1|10059=1|10331=f1|").pushes.size(), 1u);
  EXPECT_EQ(FillRow("10051=s1|10064=T2|10059=1|10331=f2|").pushes.size(), 1u);
  EXPECT_EQ(tr_.today()[0].filled, 2);
}

TEST_F(LostOrderTest, ShouldKeepNoRecordOfAnOrderRefusedBeforeItWasSent) {
  // A routed order gets a nonzero number; forgetting it before it was sent leaves nothing to lose.
  const uint64_t seq = tr_.Routed(Routed("L1"), now_);
  ASSERT_NE(seq, 0u);
  tr_.Forget(seq);
  EXPECT_TRUE(tr_.newOrders().empty());
  tr_.Routed(Routed("L2"), now_);
  const uint64_t late = tr_.Routed(Routed("L3"), now_);
  Lose();
  // L3 is refused after the loss was recorded, so the empty list settles only L2 as lost.
  tr_.Forget(late);  // refused by the send thread after the link was already gone
  const TrackerOut out = List({});
  const auto answers = Of(out, "11750");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Get(*answers[0], "10067"), "L2");
}

TEST_F(LostOrderTest, ShouldTellUnknownWhenNoListCanSettleThem) {
  tr_.Routed(Routed("L1"), now_);
  Lose();
  // No login yet: they wait, and the wait is known so the polling thread wakes for it.
  EXPECT_EQ(tr_.LostDue(now_), OrderTracker::kLostTellMs);
  TrackerOut early;
  // A pass that read the clock before the loss was recorded (another thread) tells nothing.
  tr_.ExpireLost(now_ - 5, &early);
  EXPECT_TRUE(early.pushes.empty());
  now_ += OrderTracker::kLostTellMs - 1;
  tr_.ExpireLost(now_, &early);
  EXPECT_TRUE(early.pushes.empty());
  // A list asked and never answered does not hold them for ever either.
  tr_.RecoverySent(now_);
  now_ += 1;
  tr_.ExpireLost(now_, &early);
  tr_.ExpireLost(now_ - 10, &early);
  EXPECT_TRUE(early.pushes.empty());
  now_ += OrderTracker::kLostTellMs;
  TrackerOut late;
  tr_.ExpireLost(now_, &late);
  ASSERT_EQ(late.pushes.size(), 1u);
  EXPECT_EQ(late.pushes[0].text, track_text::kLostUnknown);
  EXPECT_EQ(tr_.LostCount(), 0u);
  EXPECT_EQ(tr_.LostDue(now_), UINT32_MAX);

  // A refused list tells them at once; a list cut by the next loss is asked again.
  tr_.Routed(Routed("L2"), now_);
  Lose();
  tr_.RecoverySent(now_);
  // A second loss while the list is pending makes the old list useless: a new ask is wanted and
  // gets a new id.
  Lose();
  EXPECT_TRUE(tr_.RecoveryWanted());
  const std::string id = tr_.RecoverySent(now_);
  EXPECT_TRUE(tr_.RecoveryId(id));
  EXPECT_FALSE(tr_.RecoveryId("L0"));
  TrackerOut refused;
  // A refused list tells the lost order's unknown fate at once, and its id is no longer taken as
  // the recovery list's.
  tr_.RecoveryFailed(&refused);
  ASSERT_EQ(refused.pushes.size(), 1u);
  EXPECT_EQ(Get(refused.pushes[0], "10067"), "L2");
  EXPECT_FALSE(tr_.RecoveryId(id));
}

// Pairs each text constant's name with its value, so the map below is keyed by name.
#define KX_TRACK_TEXT(name) {#name, track_text::name}

// The header is generated from the table; the two must not drift apart.
TEST(TrackingTexts, ShouldMatchTheTableConverted) {
  // Every tracking text the header generates, by name; ExpectHeaderMatchesTable compares them with
  // the table they are converted from.
  const std::map<std::string, std::string> header = {
      KX_TRACK_TEXT(kAnswerRefused), KX_TRACK_TEXT(kAnswerTaken),      KX_TRACK_TEXT(kNoReference),
      KX_TRACK_TEXT(kKeptAside),     KX_TRACK_TEXT(kOrderPoll),        KX_TRACK_TEXT(kCancelPoll),
      KX_TRACK_TEXT(kNoCursor),      KX_TRACK_TEXT(kCancelRefused),    KX_TRACK_TEXT(kCancelTaken),
      KX_TRACK_TEXT(kCancelUnknown), KX_TRACK_TEXT(kStatusPollFailed), KX_TRACK_TEXT(kNoExchangeNo),
      KX_TRACK_TEXT(kRejected),      KX_TRACK_TEXT(kAllFilled),        KX_TRACK_TEXT(kFillPollFailed),
      KX_TRACK_TEXT(kOverFill),      KX_TRACK_TEXT(kFillSeen),         KX_TRACK_TEXT(kLostUnknown),
      KX_TRACK_TEXT(kLostKept),      KX_TRACK_TEXT(kLostFound),        KX_TRACK_TEXT(kLostNotFound),
      KX_TRACK_TEXT(kLostAsk),       KX_TRACK_TEXT(kRecoveryFailed),   KX_TRACK_TEXT(kNewDay)};
  kx::relay::testing::ExpectHeaderMatchesTable(KX_TRACKING_TEXTS_TABLE, header);
}

}  // namespace
}  // namespace kx::relay
