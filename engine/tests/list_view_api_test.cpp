// The list views a host of the shared library makes, hands to the engine's list operations and
// reads back, through the exported calls only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kxtrade/KXTradeListView.h"
#include "kxtrade/TradeUserApi.h"

// Defined in list_view_c_check.c. Returns 0, or the number of the first step that failed.
extern "C" int KxListViewFromC(void);

namespace {

// Builds an order whose fields are fixed apart from number, contract and status. The exchange
// number is E followed by the order number, for example ES1.
KXTD_Order HostOrder(const char* orderNo, const char* contract, int status) {
  KXTD_Order o{};
  std::strcpy(o.m_szOrderNo, orderNo);
  std::snprintf(o.m_szExchangeNo, sizeof o.m_szExchangeNo, "E%s", orderNo);
  std::strcpy(o.m_szContract, contract);
  std::strcpy(o.m_szOffset, "0");
  std::strcpy(o.m_szHedge, "1");
  std::strcpy(o.m_szTime, "09:01:02");
  o.m_cDirection = '1';
  o.m_nVolume = 2;
  o.m_nRemaining = 2;
  o.m_dPrice = 71230;
  o.m_nStatus = status;
  return o;
}

std::string Text(HWND list, int row, int column) {
  const int n = KXTD_GetListItemText(list, row, column, nullptr, 0);
  if (n < 0) return "<none>";
  std::string s(static_cast<size_t>(n) + 1, '\0');
  // The second call gets room for the NUL and must report the same length.
  EXPECT_EQ(KXTD_GetListItemText(list, row, column, s.data(), n + 1), n);
  s.resize(static_cast<size_t>(n));
  return s;
}

// An engine holding two orders (as AddOrder gives them), and a view made through the library.
class ListViewApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api = CTradeUserApi::CreateApi();
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->Init(), 0);
    // S1 has status 3 and S2 status 5. Only S1 appears in the working-orders listing, mode 1.
    for (KXTD_Order o : {HostOrder("S1", "cu2606", 3), HostOrder("S2", "rb2610", 5)}) api->AddOrder(&o);
    list = KXTD_CreateListView();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // Every test must leave the fixture's view alive, because a failed destroy is reported here.
    EXPECT_EQ(KXTD_DestroyListView(list), 0);
    if (api) api->Release();
  }
  CTradeUserApi* api = nullptr;
  HWND list = nullptr;
};

TEST_F(ListViewApiTest, ShouldReadBackTheRowsTheEngineListed) {
  CString all;
  // Mode 0 lists every order, so both S1 and S2 appear.
  api->ListOrder(list, 0, all);
  ASSERT_EQ(KXTD_GetListRowNum(list), 2);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(KXTD_GetListColumnNum(list, row), 14);
    const std::string orderNo = Text(list, row, 11);
    // Rows are matched by their order number in column 11, not by row position.
    EXPECT_EQ(Text(list, row, 1), orderNo == "S1" ? "cu2606" : "rb2610");
    EXPECT_EQ(Text(list, row, 0), "09:01:02");
    KXTD_Order data{};
    // A buffer of exactly the record's size gets the whole record, and the call returns that size.
    ASSERT_EQ(KXTD_GetListItemData(list, row, &data, static_cast<int>(sizeof data)), static_cast<int>(sizeof data));
    EXPECT_EQ(std::string(data.m_szOrderNo), orderNo);
  }
  // Working orders only: the cancelled S2 is not listed; rows are appended until cleared.
  api->ListOrder(list, 1, all);
  // The mode 1 listing appends S1 as row 2 after the two existing rows.
  ASSERT_EQ(KXTD_GetListRowNum(list), 3);
  EXPECT_EQ(Text(list, 2, 11), "S1");
  EXPECT_EQ(KXTD_ClearListView(list), 0);
  EXPECT_EQ(KXTD_GetListRowNum(list), 0);
  api->ListArbiOrder(list, 0);
  // A cleared view stays empty when there are no arbitrage orders to list.
  EXPECT_EQ(KXTD_GetListRowNum(list), 0) << "no arbitrage orders";
}

// Every call refuses what names no view, and never writes through it.
TEST_F(ListViewApiTest, ShouldRefuseHandlesThatNameNoView) {
  HWND destroyed = KXTD_CreateListView();
  ASSERT_EQ(KXTD_DestroyListView(destroyed), 0);
  char notAView[64];
  // Stack bytes that are no view, filled with 0x5A so any write through them can be seen.
  std::memset(notAView, 0x5A, sizeof notAView);
  CString all;
  for (HWND h : {static_cast<HWND>(nullptr), destroyed, static_cast<HWND>(notAView)}) {
    char text[16] = "untouched";
    KXTD_Order data{};
    EXPECT_EQ(KXTD_GetListRowNum(h), -1);
    EXPECT_EQ(KXTD_GetListColumnNum(h, 0), -1);
    EXPECT_EQ(KXTD_GetListItemText(h, 0, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(KXTD_GetListItemData(h, 0, &data, sizeof data), -1);
    EXPECT_EQ(KXTD_ClearListView(h), -1);
    EXPECT_EQ(KXTD_DestroyListView(h), -1);
    // ListOrder with a bad handle must return without touching the handle or the live view.
    api->ListOrder(h, 0, all);
  }
  for (unsigned char c : notAView) ASSERT_EQ(c, 0x5A) << "nothing was written through a handle that names no view";
  EXPECT_EQ(KXTD_GetListRowNum(list), 0) << "the live view is untouched";
}

TEST_F(ListViewApiTest, ShouldRefuseRowsColumnsAndBuffersThatDoNotFit) {
  CString all;
  // Mode 1 gives a single row, so row 0 and columns 0 to 13 are the only valid ones.
  api->ListOrder(list, 1, all);
  ASSERT_EQ(KXTD_GetListRowNum(list), 1);
  char buf[8] = "keep";
  KXTD_Order data{};
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"row before the first", [&] { return KXTD_GetListColumnNum(list, -1); }},
      {"row after the last", [&] { return KXTD_GetListColumnNum(list, 1); }},
      {"text of a row after the last", [&] { return KXTD_GetListItemText(list, 1, 0, buf, sizeof buf); }},
      {"column before the first", [&] { return KXTD_GetListItemText(list, 0, -1, buf, sizeof buf); }},
      {"column after the last", [&] { return KXTD_GetListItemText(list, 0, 14, buf, sizeof buf); }},
      {"negative text size", [&] { return KXTD_GetListItemText(list, 0, 0, buf, -1); }},
      {"no text buffer with a size", [&] { return KXTD_GetListItemText(list, 0, 0, nullptr, 4); }},
      {"data of a row after the last", [&] { return KXTD_GetListItemData(list, 1, &data, sizeof data); }},
      {"negative data size", [&] { return KXTD_GetListItemData(list, 0, &data, -1); }},
      {"no data buffer with a size", [&] { return KXTD_GetListItemData(list, 0, nullptr, sizeof data); }},
  };
  // Each case must be refused with -1.
  for (const Case& c : cases) EXPECT_EQ(c.call(), -1) << c.what;
  // After every refusal, the text and data buffers are still as they were set.
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(data.m_szOrderNo[0], '\0');
}

// A cell cut to any buffer size: the length is always told, the copy is the longest prefix that
// splits no GBK character, NUL-terminated, and nothing past the NUL is written.
TEST_F(ListViewApiTest, ShouldCutACellToTheBufferWithoutSplittingACharacter) {
  CString all;
  api->ListOrder(list, 1, all);
  // Column 2 holds the status text, expected to start with a GBK lead byte.
  const std::string status = Text(list, 0, 2);
  ASSERT_GE(status.size(), 2u);
  ASSERT_GE(static_cast<unsigned char>(status[0]), 0x81) << "a GBK status text";
  std::vector<size_t> boundaries{0};
  // A byte from 0x81 to 0xFE starts a two-byte character; any other byte stands alone. For a
  // four-byte status of two characters, the boundaries are 0, 2 and 4.
  for (size_t i = 0; i < status.size();) {
    const auto c = static_cast<unsigned char>(status[i]);
    i += (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    boundaries.push_back(i);
  }
  const int length = static_cast<int>(status.size());
  // Sizes run from two past the length down to 0, covering room to spare, an exact fit, every cut
  // and no room at all.
  for (int size = length + 2; size >= 0; --size) {
    SCOPED_TRACE(size);
    std::vector<char> buf(static_cast<size_t>(length) + 4, '\x7f');
    EXPECT_EQ(KXTD_GetListItemText(list, 0, 2, buf.data(), size), length);
    // Size 0 still returns the length but writes not even a NUL.
    if (size == 0) {
      EXPECT_EQ(buf[0], '\x7f') << "nothing written";
      continue;
    }
    size_t expected = 0;
    // The copy is the longest boundary that leaves a byte for the NUL. For length 4 and size 4, 3
    // bytes fit, so 2 are copied.
    for (size_t b : boundaries)
      if (b <= static_cast<size_t>(size - 1)) expected = b;
    EXPECT_EQ(std::string(buf.data(), expected), status.substr(0, expected));
    EXPECT_EQ(buf[expected], '\0');
    for (size_t i = expected + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x7f') << "written past the NUL at " << i;
  }
}

TEST_F(ListViewApiTest, ShouldCopyTheItemDataOnlyWhole) {
  CString all;
  api->ListOrder(list, 1, all);
  const int size = static_cast<int>(sizeof(KXTD_Order));
  // A null buffer of size 0 returns the record size alone.
  EXPECT_EQ(KXTD_GetListItemData(list, 0, nullptr, 0), size) << "the size alone";
  std::vector<char> buf(sizeof(KXTD_Order) + 1, '\x7f');
  // A buffer one byte short still returns the size but gets nothing, not a partial record.
  EXPECT_EQ(KXTD_GetListItemData(list, 0, buf.data(), size - 1), size);
  for (char c : buf) ASSERT_EQ(c, '\x7f') << "a part of a record is not copied";
  // A larger buffer gets exactly the record's bytes, and the spare last byte is left as it was.
  EXPECT_EQ(KXTD_GetListItemData(list, 0, buf.data(), size + 1), size);
  EXPECT_EQ(buf.back(), '\x7f');
  KXTD_Order o{};
  std::memcpy(&o, buf.data(), sizeof o);
  EXPECT_STREQ(o.m_szOrderNo, "S1");
}

// A view the host frees while the engine is filling it: the filler finishes or finds no window,
// never a freed view (the sanitizer builds check the memory).
class ListViewApiConcurrentTest : public ListViewApiTest {};

// The filler lists into the view 500 times while the main thread destroys it mid-way.
TEST_F(ListViewApiConcurrentTest, ShouldNeverFillAViewAfterItWasDestroyed) {
  HWND doomed = KXTD_CreateListView();
  ASSERT_NE(doomed, nullptr);
  std::atomic<bool> go{false};
  std::thread filler([&] {
    while (!go.load()) std::this_thread::yield();
    // The filler keeps its own copy of the handle, which the library must refuse once the view is
    // destroyed.
    HWND h = doomed;
    CString all;
    for (int i = 0; i < 500; ++i) api->ListOrder(h, 0, all);
  });
  go.store(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (KXTD_GetListRowNum(doomed) < 4 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_EQ(KXTD_DestroyListView(doomed), 0);
  filler.join();
  // After the filler ends, the destroyed handle is still refused.
  EXPECT_EQ(KXTD_GetListRowNum(doomed), -1);
}

TEST(ListViewApiFromCTest, ShouldWorkFromAPlainCHost) { EXPECT_EQ(KxListViewFromC(), 0); }

}  // namespace
