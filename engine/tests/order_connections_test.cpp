// Trade type 3 reports the orders of every connection of the account: a status push whose
// connection id is not this connection's is another terminal's order. It is kept as reported
// and never taken for an order this engine placed, even when its local number is the same.
#include <gtest/gtest.h>

#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

const char kLogon3[] = "35=11050|10901=Y|11002=3|10001=12345678|16003=C1|";

std::string Push(const std::string& connection, const std::string& local, const std::string& orderNo, int status,
                 int volume, int remaining, int traded, const std::string& exchangeNo = "") {
  return "35=16850|10901=Y|16003=" + connection + "|10067=" + local + "|10051=" + orderNo + "|10062=" + exchangeNo +
         "|10035=cu2606|10038=3|10039=0|10036=1|10058=71000|10208=10:11:12|10053=" + std::to_string(status) +
         "|10057=" + std::to_string(volume) + "|10061=" + std::to_string(remaining) + "|10059=" +
         std::to_string(traded) + "|";
}

class OrderConnectionsTest : public TradeFixture {
 protected:
  void SetUp() override {
    TradeFixture::SetUp();
    LogIn();
    Deliver(kLogon3);
  }
};

TEST_F(OrderConnectionsTest, ShouldKeepAnotherConnectionsOrderAsReported) {
  struct Case {
    const char* what;
    int status, volume, remaining, traded;
    int storedStatus, storedRemaining, storedCancelled;
  };
  const Case cases[] = {
      {"status 8 is resting", 8, 5, 3, 1, 3, 3, 1},
      {"cancelled: the remaining volume was cancelled", 5, 5, 4, 1, 5, 0, 4},
      {"filled", 0, 5, 0, 5, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string orderNo = "T" + std::to_string(++n);
    Deliver(Push("C2", "", orderNo, c.status, c.volume, c.remaining, c.traded, "X" + orderNo));
    const KXTD_Order o = Stored(1, orderNo);
    EXPECT_EQ(+o.m_nStatus, c.storedStatus) << c.what;
    EXPECT_EQ(+o.m_nRemaining, c.storedRemaining) << c.what;
    EXPECT_EQ(+o.m_nCancelled, c.storedCancelled) << c.what;
    EXPECT_EQ(+o.m_nTraded, c.traded) << c.what;
    EXPECT_EQ(o.m_cDirection, '3') << c.what;
    EXPECT_STREQ(o.m_szTime, "10:11:12") << c.what;
    EXPECT_STREQ(o.m_szExchangeNo, ("X" + orderNo).c_str()) << c.what;
  }
  EXPECT_EQ(Books().Orders().Count(), 3);
  EXPECT_EQ(ospi.Copies().size(), 3u) << "the host hears of each";
}

TEST_F(OrderConnectionsTest, ShouldNotTakeAnotherConnectionsOrderForOneOfOurs) {
  const std::string local = Place(MakeOrder());
  ASSERT_FALSE(local.empty());
  Deliver(WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local));
  // Another terminal numbers its orders itself: the same local number, another order.
  Deliver(Push("C2", local, "T1", 8, 4, 4, 0, "X1"));
  EXPECT_EQ(Books().Orders().Count(), 2);
  const KXTD_Order mine = Stored(0, local);
  EXPECT_STREQ(mine.m_szOrderNo, "S1");
  EXPECT_EQ(+mine.m_nStatus, 6) << "our order is not moved by another's push";
  EXPECT_EQ(+mine.m_nVolume, 2);
  EXPECT_EQ(+Stored(1, "T1").m_nVolume, 4);
  // Our own connection's push still moves our order.
  Deliver(Push("C1", local, "S1", 3, 2, 2, 0, "E1"));
  EXPECT_EQ(+Stored(0, local).m_nStatus, 3);
  EXPECT_EQ(Books().Orders().Count(), 2);
}

TEST_F(OrderConnectionsTest, ShouldMoveAnotherConnectionsOrderOnButNeverBack) {
  Deliver(Push("C2", "", "T1", 8, 4, 4, 0, "X1"));
  Deliver(Push("C2", "", "T1", 1, 4, 1, 3, "X1"));
  EXPECT_EQ(+Stored(1, "T1").m_nStatus, 1);
  EXPECT_EQ(+Stored(1, "T1").m_nTraded, 3);
  Deliver(Push("C2", "", "T1", 0, 4, 0, 4, "X1"));
  ospi.ClearCopies();
  // A late push of an earlier state, and the same push again, change nothing.
  Deliver(Push("C2", "", "T1", 8, 4, 4, 0, "X1"));
  Deliver(Push("C2", "", "T1", 0, 4, 0, 4, "X1"));
  EXPECT_EQ(+Stored(1, "T1").m_nStatus, 0);
  EXPECT_EQ(+Stored(1, "T1").m_nTraded, 4);
  EXPECT_TRUE(ospi.Copies().empty());
  EXPECT_EQ(Books().Orders().Count(), 1);
}

TEST_F(TradeFixture, ShouldTakeEveryPushAsOursUnlessTradeType3) {
  LogIn();
  Deliver("35=11050|10901=Y|11002=0|10001=12345678|16003=C1|");
  const std::string local = Place(MakeOrder());
  Deliver(WithLocal("35=11750|10901=Y|10067={L}|10051=S1|", local));
  Deliver(Push("C2", local, "S1", 3, 2, 2, 0, "E1"));
  EXPECT_EQ(+Stored(0, local).m_nStatus, 3);
  EXPECT_EQ(Books().Orders().Count(), 1);
}

}  // namespace
}  // namespace kx::engine::testing
