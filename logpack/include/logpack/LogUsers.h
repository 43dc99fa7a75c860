// The users whose log folders may be exported, as the terminal registers them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sync.h"

namespace kx::logpack {

// Longest display or folder name kept, in bytes (GBK); longer names are cut without splitting
// a two-byte character.
inline constexpr size_t kMaxUserText = 32;

struct UserEntry {
  std::string display;  // GBK, shown in the list
  std::string folder;   // GBK, a single folder name under "Users"
  int chosen = 1;       // 1 when its check box is set
};

// True when `folder` is a plain single folder name: not empty, not "." or "..", and without
// "/", "\\", ":" or control characters. GBK two-byte characters are walked as pairs, so a
// trail byte equal to '\\' is part of its character and not a separator.
bool IsSafeFolderName(std::string_view folder);

// Cuts a GBK text to kMaxUserText bytes. A NUL ends the text.
std::string CutUserText(std::string_view text);

// The process-wide list of registered users, in call order. Thread-safe.
class LogUserList {
 public:
  // Appends a chosen entry with both texts cut to kMaxUserText. Returns false (and keeps
  // nothing) when the cut folder name is not IsSafeFolderName: such a name could make the
  // export read outside "Users".
  bool Add(std::string_view display, std::string_view folder);
  std::vector<UserEntry> Snapshot();
  void Clear();

  static LogUserList& Process();

 private:
  platform::CriticalSection lock_;  // guards users_; no other lock is taken while holding it
  std::vector<UserEntry> users_;
};

}  // namespace kx::logpack
