// The order lists a host shows in its list views: which orders each filter shows, in which of
// the two lists (arbitrage contracts apart), and the texts of the columns.
#include <gtest/gtest.h>

#include <cstdint>

#include "OrderListView.h"
#include "TradeTexts.h"
#include "platform/ListView.h"
#include "support/TradeFixture.h"

namespace kx::engine::testing {
namespace {

// Builds an order for the list from MakeOrder, with its order number, status, remaining volume and
// exchange number set; each text must fit its field, since it is copied in with strcpy.
KXTD_Order Listed(const char* orderNo, const char* contract, int status, int remaining = 1,
                  const char* exchangeNo = "") {
  KXTD_Order o = MakeOrder(contract);
  std::strcpy(o.m_szOrderNo, orderNo);
  std::strcpy(o.m_szExchangeNo, exchangeNo);
  o.m_nStatus = status;
  o.m_nRemaining = remaining;
  return o;
}

// This contract is registered below with kind 3, so its orders S7 and S8 are listed only by
// ListArbiOrder and never by ListOrder, even with filter 0.
const char kArbi[] = "SP cu2606&cu2607";

class OrderListViewTest : public TradeFixture {
 protected:
  // Only kArbi and cu2606 are registered, yet the rb2610 orders S3 and S4 still show in the plain
  // list, so a contract absent from the table is listed as plain.
  void SetUp() override {
    TradeFixture::SetUp();
    KXTD_Contract spread{};
    std::strcpy(spread.m_szCode, kArbi);
    spread.m_nKind = 3;
    impl->Data().contracts.Add(spread, 2026);
    KXTD_Contract cu{};
    std::strcpy(cu.m_szCode, "cu2606");
    cu.m_nKind = 1;
    impl->Data().contracts.Add(cu, 2026);
    // The lists keep this adding order. Filter 1 picks S1 (status 3) and S6 (status 6, 2 left) but
    // not S5 (status 6, nothing left) or S4 (status 7), and filter 2 picks only S3 (status 5).
    for (const KXTD_Order& o : {Listed("S1", "cu2606", 3, 2, "E1"), Listed("S2", "cu2606", 0, 0, "E2"),
                                Listed("S3", "rb2610", 5, 0, "E3"), Listed("S4", "rb2610", 7),
                                Listed("S5", "cu2606", 6, 0), Listed("S6", "cu2606", 6, 2),
                                Listed("S7", kArbi, 1, 1, "E7"), Listed("S8", kArbi, 5, 0, "E8")})
      Books().AddOrder(o);
    // Binding sends the api's calls to this impl; TearDown unbinds it before the fixture's own
    // teardown runs.
    CTradeUserImpl::BindApi(api, impl.get());
  }
  void TearDown() override {
    CTradeUserImpl::BindApi(api, nullptr);
    TradeFixture::TearDown();
  }
  CTradeUserApi api;
};

TEST_F(OrderListViewTest, ShouldShowTheOrdersEachFilterSelects) {
  struct Case {
    bool arbitrage;
    int filter;
    const char* contract;
    std::vector<std::string> orderNos;
  };
  // A contract narrows the plain list: filter 0 with rb2610 gives S3 and S4, filter 1 with rb2610
  // gives none because neither is in filter 1's set, and filter 3 with cu2606 gives its four plain
  // orders.
  for (const Case& c : {Case{false, 0, "", {"S1", "S2", "S3", "S4", "S5", "S6"}},
                        Case{false, 1, "", {"S1", "S6"}},
                        Case{false, 2, "", {"S3"}},
                        Case{false, 0, "rb2610", {"S3", "S4"}},
                        Case{false, 1, "rb2610", {}},
                        Case{false, 3, "cu2606", {"S1", "S2", "S5", "S6"}},
                        Case{true, 0, "", {"S7", "S8"}},
                        Case{true, 1, "", {"S7"}},
                        Case{true, 2, "", {"S8"}}}) {
    SCOPED_TRACE(std::string(c.arbitrage ? "arbitrage" : "plain") + " filter " + std::to_string(c.filter) + " " +
                 c.contract);
    platform::ListView view;
    // The host's row counts toward RowCount, which is why the size check below adds one.
    view.Append({"the host's own row"});
    HWND h = view.Handle();
    CString contract(c.contract);
    if (c.arbitrage) {
      api.ListArbiOrder(h, c.filter);
    } else {
      api.ListOrder(h, c.filter, contract);
    }
    ASSERT_EQ(view.RowCount(), c.orderNos.size() + 1);
    EXPECT_EQ(view.RowAt(0).columns, std::vector<std::string>{"the host's own row"}) << "rows are appended";
    std::vector<std::string> shown;
    for (size_t i = 1; i < view.RowCount(); ++i) {
      const platform::ListView::Row row = view.RowAt(i);
      ASSERT_EQ(row.columns.size(), kOrderColumns);
      // Column 11 holds the order number, as the OrderColumns test below shows for S1.
      shown.push_back(row.columns[11]);
      // The item data is the order.
      ASSERT_EQ(row.itemData.size(), sizeof(KXTD_Order));
      KXTD_Order data{};
      std::memcpy(&data, row.itemData.data(), sizeof data);
      EXPECT_EQ(std::string(data.m_szOrderNo), row.columns[11]);
      // The copied status must equal the stored order's, so the item data is the order's own
      // current record.
      EXPECT_EQ(+data.m_nStatus, +Stored(1, row.columns[11]).m_nStatus);
    }
    EXPECT_EQ(shown, c.orderNos);
  }
}

TEST_F(OrderListViewTest, ShouldDoNothingUnlessTheHandleIsAWindow) {
  // Its address is passed as a handle, and any write through that handle would change the int.
  int notAWindow = 0;
  auto view = std::make_unique<platform::ListView>();
  // Only the handle's value is kept (through a volatile, so the compiler does not take the test
  // for a use of the freed view): it names no view once the view is gone.
  volatile std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(view->Handle());
  view.reset();
  HWND stale = reinterpret_cast<HWND>(bits);
  CString all;
  // None of these three handles names a window: null, the address of a plain int, and the freed
  // view's handle; both list calls must do nothing with each.
  for (HWND h : {static_cast<HWND>(nullptr), static_cast<HWND>(&notAWindow), stale}) {
    api.ListOrder(h, 0, all);
    api.ListArbiOrder(h, 0);
  }
  EXPECT_EQ(notAWindow, 0) << "nothing was written through a handle that names no window";
}

TEST(OrderColumnsTest, ShouldWriteEachColumnAsTheListShowsIt) {
  // The base order gives each column a known text; volume 3 lands in column 6, while remaining,
  // traded and cancelled are all 1, so columns 7 to 9 read 1 in whatever order they come.
  KXTD_Order base = MakeOrder("cu2606", '1', "0", 3, 71230.5);
  std::strcpy(base.m_szTime, "09:01:02");
  std::strcpy(base.m_szOrderNo, "S1");
  std::strcpy(base.m_szExchangeNo, "E1");
  std::strcpy(base.m_szAccount, "12345678");
  base.m_nStatus = 1;
  base.m_nRemaining = 1;
  base.m_nTraded = 1;
  base.m_nCancelled = 1;
  base.m_nExchange = 1;
  // Status 1 shows as part filled.
  EXPECT_EQ(OrderColumns(base),
            (std::vector<std::string>{"09:01:02", "cu2606", ttext::kStatusPartFilled, ttext::kBuy, ttext::kOpen,
                                      "71230.5", "3", "1", "1", "1", ttext::kSpeculation, "S1", "E1", "12345678"}));
  struct Case {
    const char* what;
    void (*change)(KXTD_Order&);
    size_t column;
    std::string text;
  };
  // Status 3 shows as resting only while an exchange number is set, and as submitted when it is
  // empty; status 15 falls to the unknown text, the same as 99.
  const Case cases[] = {
      {"resting at the exchange", [](KXTD_Order& o) { o.m_nStatus = 3; }, 2, ttext::kStatusResting},
      {"resting without exchange number", [](KXTD_Order& o) { o.m_nStatus = 3; o.m_szExchangeNo[0] = '\0'; }, 2,
       ttext::kStatusSubmitted},
      {"part filled, rest cancelled", [](KXTD_Order& o) { o.m_nStatus = 10; }, 2, ttext::kStatusPartCancelled},
      {"waiting for withdrawal", [](KXTD_Order& o) { o.m_nStatus = 14; }, 2, ttext::kStatusWithdrawWaiting},
      {"withdrawal refused", [](KXTD_Order& o) { o.m_nStatus = 15; }, 2, ttext::kStatusUnknown},
      {"unknown status", [](KXTD_Order& o) { o.m_nStatus = 99; }, 2, ttext::kStatusUnknown},
      {"sell", [](KXTD_Order& o) { o.m_cDirection = '3'; }, 3, ttext::kSell},
      {"order kind 2", [](KXTD_Order& o) { o.m_nOrderKind = 2; }, 3, ""},
      {"close", [](KXTD_Order& o) { std::strcpy(o.m_szOffset, "1"); }, 4, ttext::kClose},
      {"close today", [](KXTD_Order& o) { std::strcpy(o.m_szOffset, "2"); }, 4, ttext::kCloseToday},
      {"whole price", [](KXTD_Order& o) { o.m_dPrice = 5000; }, 5, "5000"},
      {"hedge", [](KXTD_Order& o) { std::strcpy(o.m_szHedge, "3"); }, 10, ttext::kHedge},
      {"exchange 101 shows no hedge", [](KXTD_Order& o) { o.m_nExchange = 101; }, 10, ""},
      {"exchange 100 shows its hedge", [](KXTD_Order& o) { o.m_nExchange = 100; }, 10, ttext::kSpeculation},
  };
  // Each case changes one field of a fresh copy of base, so only the checked column can differ:
  // order kind 2 blanks the direction column, and exchange 101 blanks the hedge column where
  // exchange 100 keeps it.
  for (const Case& c : cases) {
    KXTD_Order o = base;
    c.change(o);
    EXPECT_EQ(OrderColumns(o)[c.column], c.text) << c.what;
  }
}

}  // namespace
}  // namespace kx::engine::testing
