// The process's live balloons, the handles they are known by, and the handles it remembers:
// the last balloon shown and the last of kinds 1 and 2. A handle is a number handed out once
// per process, never an address, so a handle kept after its balloon is gone can never name a
// later balloon; it is forgotten the moment its balloon goes away. Used on the UI thread; the
// lock only keeps a stray caller safe.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace kx::desk {

class PromptRegistry {
 public:
  static PromptRegistry& Instance();

  // Registers a balloon of a kind as the last shown (and the last of its kind); returns its
  // new handle.
  void* Add(void* balloon, int kind);
  // Forgets a balloon (by the object) and every remembered handle of it.
  void Remove(void* balloon);
  // The balloon a handle names, or nullptr when it is gone or was never handed out.
  void* Find(void* handle) const;
  bool Alive(void* handle) const { return Find(handle) != nullptr; }
  void* Last() const;                // handle
  void* LastOfKind(int kind) const;  // handle; kinds 1 and 2, nullptr otherwise
  size_t Count() const;

 private:
  struct Entry {
    void* handle;
    void* balloon;
  };
  mutable std::mutex lock_;  // guards every member; no other lock is taken while held
  std::vector<Entry> live_;
  uintptr_t next_ = 0;
  void* last_ = nullptr;
  void* lastKind_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace kx::desk
