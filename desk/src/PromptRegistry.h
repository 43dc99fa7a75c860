// The process's live balloons and the handles it remembers: the last balloon shown and the
// last of kinds 1 and 2. A handle is forgotten the moment its balloon goes away, so a stale
// handle is never used. Used on the UI thread; the lock only keeps a stray caller safe.
#pragma once
#include <mutex>
#include <vector>

namespace kx::desk {

class PromptRegistry {
 public:
  static PromptRegistry& Instance();

  void Add(void* balloon, int kind);
  void Remove(void* balloon);
  bool Alive(void* balloon) const;
  void* Last() const;
  void* LastOfKind(int kind) const;  // kinds 1 and 2; nullptr otherwise
  size_t Count() const;

 private:
  mutable std::mutex lock_;  // guards every member; no other lock is taken while held
  std::vector<void*> live_;
  void* last_ = nullptr;
  void* lastKind_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace kx::desk
