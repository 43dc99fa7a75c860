// The screenless list view: rows keep their order, texts and item data, and a handle is a
// window only while its view lives, so a filler handed a stale or foreign handle does nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/ListView.h"

namespace {

using platform::ListView;

TEST(ListViewTest, ShouldAppendRowsAfterTheExistingOnesWithTheirData) {
  ListView v;
  EXPECT_EQ(v.Append({"a", "b"}, "x"), 0u);
  EXPECT_EQ(v.Append({"c"}), 1u);
  ASSERT_EQ(v.RowCount(), 2u);
  EXPECT_EQ(v.RowAt(0).columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v.RowAt(0).itemData, "x");
  EXPECT_EQ(v.RowAt(1).columns, (std::vector<std::string>{"c"}));
  EXPECT_TRUE(v.RowAt(2).columns.empty()) << "outside the range: an empty row";
  v.Clear();
  EXPECT_EQ(v.RowCount(), 0u);
}

TEST(ListViewTest, ShouldNameAWindowOnlyWhileTheViewLives) {
  int notAView = 0;
  auto v = std::make_unique<ListView>();
  void* h = v->Handle();
  struct Case {
    const char* what;
    void* handle;
    bool window;
  };
  for (const Case& c : {Case{"live view", h, true}, Case{"null", nullptr, false}, Case{"other object", &notAView, false}}) {
    EXPECT_EQ(ListView::IsWindow(c.handle), c.window) << c.what;
    bool ran = false;
    EXPECT_EQ(ListView::With(c.handle, [&](ListView& lv) {
      ran = true;
      lv.Append({"row"});
    }), c.window) << c.what;
    EXPECT_EQ(ran, c.window) << c.what;
  }
  EXPECT_EQ(v->RowCount(), 1u);
  // Only the handle's value is kept (through a volatile, so the compiler does not take the test
  // for a use of the freed view).
  volatile std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(h);
  v.reset();
  void* stale = reinterpret_cast<void*>(bits);
  EXPECT_FALSE(ListView::IsWindow(stale)) << "a destroyed view is no window";
  EXPECT_FALSE(ListView::With(stale, [](ListView&) { ADD_FAILURE() << "ran on a destroyed view"; }));
}

}  // namespace
