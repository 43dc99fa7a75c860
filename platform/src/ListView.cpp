#include "platform/ListView.h"

#include <set>

namespace platform {

namespace {

// The live views. Its lock is held while a view is registered, unregistered, or worked on
// through With(), so a view is never destroyed under a filler; it is taken before a view's own
// lock, never after.
struct Registry {
  std::mutex lock;
  std::set<const void*> views;
};

Registry& TheRegistry() {
  static Registry* r = new Registry();  // never destroyed: views may outlive static destruction
  return *r;
}

}  // namespace

ListView::ListView() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.views.insert(this);
}

ListView::~ListView() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.views.erase(this);
}

size_t ListView::Append(std::vector<std::string> columns, std::string itemData) {
  std::lock_guard<std::mutex> g(rowsLock_);
  rows_.push_back(Row{std::move(columns), std::move(itemData)});
  return rows_.size() - 1;
}

void ListView::Clear() {
  std::lock_guard<std::mutex> g(rowsLock_);
  rows_.clear();
}

size_t ListView::RowCount() const {
  std::lock_guard<std::mutex> g(rowsLock_);
  return rows_.size();
}

ListView::Row ListView::RowAt(size_t i) const {
  std::lock_guard<std::mutex> g(rowsLock_);
  return i < rows_.size() ? rows_[i] : Row{};
}

bool ListView::IsWindow(const void* handle) {
  if (!handle) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.views.count(handle) != 0;
}

bool ListView::With(void* handle, const std::function<void(ListView&)>& f) {
  if (!handle) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.views.count(handle)) return false;
  // Only registered addresses are ever taken as views.
  f(*static_cast<ListView*>(handle));
  return true;
}

}  // namespace platform
