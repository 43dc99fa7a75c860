/*
 * Keeps live balloons as handle/balloon pairs under one mutex, giving each newly added balloon a
 * handle from a counter that only grows. Add records that handle as the last shown and, for kinds
 * 1 and 2, as the last of its kind. Remove drops the entry and clears every remembered copy of its
 * handle, so Find, Last and LastOfKind stop returning a handle whose balloon was removed.
 */
#include "PromptRegistry.h"

#include <algorithm>

namespace kx::desk {

namespace {
// Handles start well away from small numbers and from anything that looks like an address.
constexpr uintptr_t kFirstHandle = 0x5B000;
}  // namespace

PromptRegistry& PromptRegistry::Instance() {
  static PromptRegistry r;
  return r;
}

void* PromptRegistry::Add(void* b, int kind) {
  std::lock_guard<std::mutex> g(lock_);
  // Adding a balloon that is already registered returns its existing handle instead of a second
  // one, but still makes it the last shown.
  auto it = std::find_if(live_.begin(), live_.end(), [&](const Entry& e) { return e.balloon == b; });
  void* h;
  if (it != live_.end()) {
    h = it->handle;
  } else {
    // Handles run kFirstHandle, kFirstHandle + 1 and so on; a removed balloon's handle is never
    // issued again.
    h = reinterpret_cast<void*>(kFirstHandle + next_++);
    live_.push_back({h, b});
  }
  last_ = h;
  // lastKind_ is indexed by kind directly, so slot 0 is never written.
  if (kind == 1 || kind == 2) lastKind_[kind] = h;
  return h;
}

void PromptRegistry::Remove(void* b) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = std::find_if(live_.begin(), live_.end(), [&](const Entry& e) { return e.balloon == b; });
  if (it == live_.end()) return;
  void* h = it->handle;
  live_.erase(it);
  if (last_ == h) last_ = nullptr;
  for (void*& k : lastKind_)
    if (k == h) k = nullptr;
}

void* PromptRegistry::Find(void* h) const {
  std::lock_guard<std::mutex> g(lock_);
  // Null is never handed out, so it finds nothing without a search.
  if (!h) return nullptr;
  auto it = std::find_if(live_.begin(), live_.end(), [&](const Entry& e) { return e.handle == h; });
  return it == live_.end() ? nullptr : it->balloon;
}

void* PromptRegistry::Last() const {
  std::lock_guard<std::mutex> g(lock_);
  return last_;
}

void* PromptRegistry::LastOfKind(int kind) const {
  std::lock_guard<std::mutex> g(lock_);
  return kind == 1 || kind == 2 ? lastKind_[kind] : nullptr;
}

size_t PromptRegistry::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return live_.size();
}

}  // namespace kx::desk
