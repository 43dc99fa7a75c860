// One export of a day's logs: collect into a private staging folder, pack, put the archive in
// place. UI-free; the dialog runs it on its worker thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "logpack/LogUsers.h"
#include "platform/Sync.h"

namespace kx::logpack {

// Results of ShowDlg and of an export.
enum ExportResult : int {
  kResultNone = 0,      // closed or cancelled before an export ended
  kResultExported = 1,  // every file of the day is in the archive
  kResultFailed = 2,    // packing failed or some files could not be copied
  kResultNothing = 3,   // no log folder, or no file of the day anywhere
};

struct ExportRequest {
  std::filesystem::path programFolder;
  std::string dayText;               // "YYYYMMDD"
  std::vector<UserEntry> users;      // only chosen ones are read
  std::filesystem::path archivePath;  // exactly where the archive goes
  uint32_t entryWaitMs = 20;         // pacing and cancel check before each archive entry
};

struct ExportOutcome {
  int result = kResultNone;
  bool cancelled = false;
  std::string status;  // GBK text for the dialog; empty after a cancel
  int planned = 0;
  int copied = 0;
  int failed = 0;
  std::string detail;  // what failed, for logs and tests (not shown)
};

// Runs one export; never throws. Steps:
//  - neither "Tmp" nor "Log" in the program folder, or no file of the day: kResultNothing.
//  - the files are copied into a new uniquely named folder inside the archive's folder, so
//    no folder of the user is ever written into or removed; that folder is always removed.
//  - the archive is written under a temporary name beside the target and renamed onto
//    archivePath only when complete, so an existing file there is kept on failure or cancel.
//  - nothing copied: kResultFailed, no archive. Some files not copied: the archive of the
//    others is kept, but the result is kResultFailed with a status naming the count.
//  - `cancel` set (checked between files, copy chunks and archive entries): kResultNone with
//    cancelled = true, no archive and no staging folder left.
ExportOutcome RunExport(const ExportRequest& req, platform::Event& cancel);

// Creates a folder that did not exist before, named prefix + random suffix, in `parent`.
// Returns an empty path when none could be created.
std::filesystem::path MakeUniqueFolder(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace kx::logpack
