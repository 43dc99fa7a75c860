/*
 * Builds one day's log archive. LogCollector plans the day's files and copies them into a fresh
 * hidden staging folder beside the archive. CZipImplement packs that folder into a new temporary
 * file in the same place, and only a finished archive is renamed onto the requested path.
 * RemoveOnExit holders delete the staging folder and the temporary file on every return, so a
 * failure or a cancel leaves the target folder as it was.
 */
#include "logpack/LogExport.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "LogPackTexts.h"
#include "logpack/CZipImplement.h"
#include "logpack/LogCollector.h"

namespace kx::logpack {

namespace fs = std::filesystem;

namespace {

// Eight hex digits from the thread's generator, then a process-wide counter taken modulo 1000; for
// example low bits 0x1a2b3c4d and count 5 give "1a2b3c4d5". Callers retry on a clash.
std::string RandomSuffix() {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llx%u", static_cast<unsigned long long>(rng() & 0xFFFFFFFFu),
                counter.fetch_add(1) % 1000);
  return buf;
}

// Claims a new file name beside `target`; "x" mode fails when the name exists.
fs::path MakeTempFile(const fs::path& target) {
  // Tries up to 100 random names. Any error other than an existing name ends the search, and an
  // empty path means no file could be made.
  for (int i = 0; i < 100; ++i) {
    // Not derived from the chosen name, which may already be as long as a name can be.
    fs::path p = target.parent_path() / (".logpack-" + RandomSuffix() + ".part");
    if (std::FILE* f = std::fopen(p.c_str(), "wbx")) {
      std::fclose(f);
      return p;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

// Deletes `path` and everything under it when the holder goes out of scope, ignoring errors;
// clearing `path` first keeps it.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

ExportOutcome Ended(ExportOutcome o, int result, const char* status, std::string detail = {}) {
  o.result = result;
  o.status = status;
  o.detail = std::move(detail);
  return o;
}

ExportOutcome Cancelled(ExportOutcome o) {
  o.result = kResultNone;
  o.cancelled = true;
  o.status.clear();
  return o;
}

}  // namespace

fs::path MakeUniqueFolder(const fs::path& parent, const std::string& prefix) {
  for (int i = 0; i < 100; ++i) {
    fs::path p = parent / (prefix + RandomSuffix());
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;  // false when it existed: never reuse a folder
    if (ec) break;
  }
  return {};
}

ExportOutcome RunExport(const ExportRequest& req, platform::Event& cancel) {
  ExportOutcome o;
  LogCollector collector(req.programFolder, req.dayText);
  CollectPlan plan = collector.Plan(req.users);
  o.planned = static_cast<int>(plan.files.size());
  if ((!plan.hasTmp && !plan.hasLog) || plan.files.empty())
    return Ended(o, kResultNothing, text::kNothingToCopy);
  if (req.archivePath.filename().empty()) return Ended(o, kResultFailed, text::kExportFailed, "no archive name");

  fs::path target = req.archivePath.parent_path();
  if (target.empty()) target = ".";
  RemoveOnExit staging{MakeUniqueFolder(target, ".logpack-")};
  if (staging.path.empty())
    return Ended(o, kResultFailed, text::kExportFailed, "cannot create a staging folder in " + target.string());

  CopyReport copy = LogCollector::Copy(plan, staging.path, &cancel);
  o.copied = copy.copied;
  o.failed = copy.failed;
  if (copy.cancelled) return Cancelled(o);
  std::string incomplete = std::string(text::kIncompletePrefix) + std::to_string(copy.failed);
  if (copy.copied == 0) return Ended(o, kResultFailed, incomplete.c_str(), "no file could be copied");

  // Declared after `staging`, so on return the temporary file is removed before the staging
  // folder. It sits beside the archive, so the final rename stays inside one folder.
  RemoveOnExit temp{MakeTempFile(req.archivePath)};
  if (temp.path.empty())
    return Ended(o, kResultFailed, text::kExportFailed, "cannot create a file in " + target.string());
  CZipImplement zip(req.entryWaitMs);
  int rc = zip.Pack(staging.path, temp.path, &cancel);
  if (rc == CZipImplement::kCancelled) return Cancelled(o);
  if (rc != CZipImplement::kOk) return Ended(o, kResultFailed, text::kExportFailed, zip.Error());

  std::error_code ec;
  fs::rename(temp.path, req.archivePath, ec);
  if (ec) return Ended(o, kResultFailed, text::kExportFailed, "cannot rename onto " + req.archivePath.string() + ": " + ec.message());
  temp.path.clear();
  // The archive is kept with what could be read, but the result still reports failure, with the
  // count of missed files in the status.
  if (copy.failed > 0) return Ended(o, kResultFailed, incomplete.c_str(), "some files could not be copied");
  return Ended(o, kResultExported, text::kExportDone);
}

}  // namespace kx::logpack
