#include "PromptRegistry.h"

#include <algorithm>

namespace kx::desk {

PromptRegistry& PromptRegistry::Instance() {
  static PromptRegistry r;
  return r;
}

void PromptRegistry::Add(void* b, int kind) {
  std::lock_guard<std::mutex> g(lock_);
  if (std::find(live_.begin(), live_.end(), b) == live_.end()) live_.push_back(b);
  last_ = b;
  if (kind == 1 || kind == 2) lastKind_[kind] = b;
}

void PromptRegistry::Remove(void* b) {
  std::lock_guard<std::mutex> g(lock_);
  live_.erase(std::remove(live_.begin(), live_.end(), b), live_.end());
  if (last_ == b) last_ = nullptr;
  for (void*& k : lastKind_)
    if (k == b) k = nullptr;
}

bool PromptRegistry::Alive(void* b) const {
  std::lock_guard<std::mutex> g(lock_);
  return b && std::find(live_.begin(), live_.end(), b) != live_.end();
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
