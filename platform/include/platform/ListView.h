// The list-view control a host hands over by window handle (SetItemText, SetItemData, IsWindow),
// without a screen: rows of text columns, each row with the item data its filler attached. A
// view registers its handle while it lives, so a filler given any handle can ask whether it
// names a live view before touching it.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class ListView {
 public:
  struct Row {
    std::vector<std::string> columns;  // texts as the filler wrote them (GBK)
    std::string itemData;              // bytes the filler attached (a record's copy)
  };

  // Registers the view: its handle names a window from now until the destructor.
  ListView();
  // Unregisters the view; waits for a filler that is working on it through With().
  ~ListView();
  ListView(const ListView&) = delete;
  ListView& operator=(const ListView&) = delete;

  // The window handle of this view (what a host passes as HWND).
  void* Handle() { return this; }

  // InsertItem after the last row with its texts and item data: the new row's index.
  size_t Append(std::vector<std::string> columns, std::string itemData = {});
  // DeleteAllItems.
  void Clear();
  size_t RowCount() const;
  // A copy of row i; an empty row outside the range.
  Row RowAt(size_t i) const;

  // IsWindow: true while a live view has this handle (null and stale handles are false).
  static bool IsWindow(const void* handle);
  // Runs f on the view a handle names, with the view kept alive meanwhile: false (f not run)
  // when the handle names no window. f must not create or destroy views.
  static bool With(void* handle, const std::function<void(ListView&)>& f);

 private:
  mutable std::mutex rowsLock_;  // guards rows_ only; taken inside the registry's lock, never around it
  std::vector<Row> rows_;
};

}  // namespace platform
