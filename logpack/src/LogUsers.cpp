/*
 * Keeps a process-wide, lock-guarded list of user folders whose logs may be exported, accepting
 * only entries whose cut folder name passes the name check.
 */
#include "logpack/LogUsers.h"

#include <cstring>

#include "platform/Encoding.h"

namespace kx::logpack {

bool IsSafeFolderName(std::string_view folder) {
  if (folder.empty() || folder == "." || folder == "..") return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    auto c = static_cast<unsigned char>(folder[i]);
    // A GBK lead byte (0x81–0xFE) followed by a trail byte (0x40–0xFE, not 0x7F) counts as one
    // character; a lead byte with no valid trail is checked alone.
    if (c >= 0x81 && c <= 0xFE && i + 1 < folder.size()) {
      auto t = static_cast<unsigned char>(folder[i + 1]);
      if (t >= 0x40 && t <= 0xFE && t != 0x7F) {
        ++i;  // a two-byte character; its trail byte may be '\\' or '|' legitimately
        continue;
      }
    }
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  // A name made only of dots and spaces is "." or ".." once Windows trims it.
  return folder.find_first_not_of(". ") != std::string_view::npos;
}

std::string CutUserText(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return std::string(text.substr(0, platform::GbkSafeCut(text, kMaxUserText)));
}

// Both texts are cut before the check, but only the folder is validated; a repeated entry is added
// again as a separate user.
bool LogUserList::Add(std::string_view display, std::string_view folder) {
  UserEntry e;
  e.display = CutUserText(display);
  e.folder = CutUserText(folder);
  if (!IsSafeFolderName(e.folder)) return false;
  platform::Lock g(lock_);
  users_.push_back(std::move(e));
  return true;
}

std::vector<UserEntry> LogUserList::Snapshot() {
  platform::Lock g(lock_);
  return users_;
}

void LogUserList::Clear() {
  platform::Lock g(lock_);
  users_.clear();
}

LogUserList& LogUserList::Process() {
  static LogUserList list;
  return list;
}

}  // namespace kx::logpack
