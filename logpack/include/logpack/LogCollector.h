// Finds a day's log files of the terminal and its users and copies them into a staging folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "logpack/LogUsers.h"
#include "platform/Sync.h"

namespace kx::logpack {

// One file to copy: where it is and where it goes, relative to the staging folder ("/"-separated).
struct CopyItem {
  std::filesystem::path source;
  std::string relative;
};

struct CollectPlan {
  bool hasTmp = false;  // "<program>/Tmp" exists as a folder
  bool hasLog = false;  // "<program>/Log" exists as a folder
  std::vector<CopyItem> files;
};

struct CopyReport {
  int copied = 0;
  int failed = 0;  // not regular files, unreadable, or the destination could not be written
  bool cancelled = false;
};

// "%04d%02d%02d" of a day; a log entry belongs to the day when its name starts with it.
std::string DayText(int year, int month, int day);

class LogCollector {
 public:
  // programFolder holds "Tmp", "Log" and "Users/<folder>/Log"; dayText is eight digits.
  LogCollector(std::filesystem::path programFolder, std::string dayText);

  // Lists every non-folder entry whose name starts with the day text, in "Tmp" (to "Tmp/"), in
  // "Log" (to "Log/") and in "Users/<folder>/Log" of each chosen user (to
  // "MyUser/<folder>/Log/"); inside each of them also in subfolders named "indexdeal" and
  // "tmpPage" (any letter case), at any depth, keeping the subfolder in the relative path.
  // Users whose folder name is not IsSafeFolderName are skipped. Never throws; a folder that
  // cannot be read contributes nothing.
  CollectPlan Plan(const std::vector<UserEntry>& users) const;

  // Copies every planned file below `staging`, creating folders as needed and replacing files
  // of the same name. Only regular files (after following links) are opened, so a pipe or a
  // device never blocks the copy. A file that fails is removed from the staging folder and
  // counted as failed. Stops between chunks as soon as `cancel` is set (it may be null).
  static CopyReport Copy(const CollectPlan& plan, const std::filesystem::path& staging,
                         platform::Event* cancel);

 private:
  void Scan(const std::filesystem::path& folder, const std::string& prefix, int depth,
            std::vector<CopyItem>& out) const;

  std::filesystem::path program_;
  std::string day_;
};

}  // namespace kx::logpack
