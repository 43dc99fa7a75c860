// The list views a host of the shared library makes and reads: the engine's fillers see only the
// view registry of this image, so the views a host passes must be made in here.
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ApiGuard.h"
#include "SafeText.h"
#include "kxtrade/KXTradeListView.h"
#include "platform/ListView.h"

namespace kx::engine {
namespace {

// The views made through KXTD_CreateListView, so that only those are ever deleted, and each once.
// Its lock guards the map only; a view is deleted after the lock is released (the view's
// destructor waits for a filler, which must not wait on this lock).
struct MadeViews {
  std::mutex lock;
  std::unordered_map<void*, std::unique_ptr<platform::ListView>> views;
};

MadeViews& Made() {
  static MadeViews* m = new MadeViews();  // never destroyed: a host may free its views at exit
  return *m;
}

int Clamped(size_t n) {
  return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Runs f on row `row` of the view a handle names: f's result, or -1 when there is no such view or row.
template <class F>
int WithRow(HWND list, int row, F&& f) {
  int result = -1;
  if (row < 0) return result;
  platform::ListView::With(list, [&](platform::ListView& v) {
    if (static_cast<size_t>(row) >= v.RowCount()) return;
    result = f(v.RowAt(static_cast<size_t>(row)));
  });
  return result;
}

}  // namespace
}  // namespace kx::engine

using kx::engine::Guarded;

HWND KXTD_CreateListView(void) {
  return Guarded<HWND>(nullptr, [] {
    auto view = std::make_unique<platform::ListView>();
    HWND h = view->Handle();
    auto& m = kx::engine::Made();
    std::lock_guard<std::mutex> g(m.lock);
    m.views.emplace(h, std::move(view));
    return h;
  });
}

int KXTD_DestroyListView(HWND list) {
  return Guarded(-1, [&] {
    std::unique_ptr<platform::ListView> view;
    {
      auto& m = kx::engine::Made();
      std::lock_guard<std::mutex> g(m.lock);
      auto it = m.views.find(list);
      if (it == m.views.end()) return -1;
      view = std::move(it->second);
      m.views.erase(it);
    }
    view.reset();
    return 0;
  });
}

int KXTD_ClearListView(HWND list) {
  return Guarded(-1, [&] { return platform::ListView::With(list, [](platform::ListView& v) { v.Clear(); }) ? 0 : -1; });
}

int KXTD_GetListRowNum(HWND list) {
  return Guarded(-1, [&] {
    int n = -1;
    platform::ListView::With(list, [&](platform::ListView& v) { n = kx::engine::Clamped(v.RowCount()); });
    return n;
  });
}

int KXTD_GetListColumnNum(HWND list, int row) {
  return Guarded(-1, [&] {
    return kx::engine::WithRow(list, row, [](const platform::ListView::Row& r) {
      return kx::engine::Clamped(r.columns.size());
    });
  });
}

int KXTD_GetListItemText(HWND list, int row, int column, char* text, int size) {
  return Guarded(-1, [&] {
    if (size < 0 || (size > 0 && !text) || column < 0) return -1;
    return kx::engine::WithRow(list, row, [&](const platform::ListView::Row& r) {
      if (static_cast<size_t>(column) >= r.columns.size()) return -1;
      const std::string& s = r.columns[static_cast<size_t>(column)];
      if (s.size() > static_cast<size_t>(INT_MAX)) return -1;  // its length could not be told
      if (size > 0) {
        const size_t n = kx::engine::GbkCut(s, static_cast<size_t>(size) - 1);
        if (n) std::memcpy(text, s.data(), n);
        text[n] = '\0';
      }
      return static_cast<int>(s.size());
    });
  });
}

int KXTD_GetListItemData(HWND list, int row, void* data, int size) {
  return Guarded(-1, [&] {
    if (size < 0 || (size > 0 && !data)) return -1;
    return kx::engine::WithRow(list, row, [&](const platform::ListView::Row& r) {
      if (r.itemData.size() > static_cast<size_t>(INT_MAX)) return -1;
      if (!r.itemData.empty() && r.itemData.size() <= static_cast<size_t>(size))
        std::memcpy(data, r.itemData.data(), r.itemData.size());
      return static_cast<int>(r.itemData.size());
    });
  });
}
