/*
 * Plan scans the program's Tmp and Log folders and each chosen user's Log folder for entries whose
 * names start with the day text. It descends only into indexdeal and tmpPage subfolders and
 * returns the files in a fixed order with their relative names in the staging folder. Copy then
 * copies the planned files one by one with CopyOne, counting successes and failures and stopping
 * once the cancel event is set. A failed or interrupted copy leaves no partial file in the staging
 * folder.
 */
#include "logpack/LogCollector.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kx::logpack {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 16;  // indexdeal/tmpPage nesting deeper than this is not real
constexpr size_t kChunk = 64 * 1024;

// Lowercases ASCII only, so GBK bytes above 0x7F stay as they are; "IndexDeal" and "TMPPAGE" both
// match.
bool IsSearchedSubfolder(const std::string& name) {
  auto lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower == "indexdeal" || lower == "tmppage";
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Returns true when the whole file was copied; `cancelled` is set when the copy stopped early.
bool CopyOne(const fs::path& from, const fs::path& to, platform::Event* cancel, bool& cancelled) {
  std::error_code ec;
  // status follows links, so a link to a regular file is copied, while a pipe, device or folder
  // fails here without being opened.
  if (!fs::is_regular_file(fs::status(from, ec))) return false;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return false;
  FilePtr in(std::fopen(from.c_str(), "rb"));
  if (!in) return false;
  // Opened after the source, so a missing source never creates or truncates a destination; raw is
  // closed by hand so that fclose's result can be checked.
  std::FILE* raw = std::fopen(to.c_str(), "wb");
  if (!raw) return false;
  bool ok = true;
  std::vector<char> buf(kChunk);
  for (;;) {
    // Checked before every chunk, so a cancel stops even a large file within one 64 KiB chunk.
    if (cancel && cancel->IsSet()) {
      cancelled = true;
      ok = false;
      break;
    }
    size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n > 0 && std::fwrite(buf.data(), 1, n, raw) != n) {
      ok = false;
      break;
    }
    if (n < buf.size()) {
      if (std::ferror(in.get())) ok = false;
      break;
    }
  }
  // A full disk may only show when the buffered tail is flushed.
  if (std::fclose(raw) != 0) ok = false;
  // Removes the incomplete destination; a failure to remove it is ignored because the copy has
  // already failed.
  if (!ok) fs::remove(to, ec);
  return ok;
}

}  // namespace

std::string DayText(int year, int month, int day) {
  char buf[32];
  // For 2024, 3, 7 this gives "20240307".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

LogCollector::LogCollector(fs::path programFolder, std::string dayText)
    : program_(std::move(programFolder)), day_(std::move(dayText)) {}

void LogCollector::Scan(const fs::path& folder, const std::string& prefix, int depth,
                        std::vector<CopyItem>& out) const {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened adds nothing.
  if (ec) return;
  std::vector<CopyItem> found;
  std::vector<fs::path> subfolders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through the listing keeps the entries found so far.
    if (ec) break;
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    // A link is not followed into folders, so the scan cannot loop or leave the tree.
    bool isDir = it->is_directory(ec) && !it->is_symlink(ec);
    if (isDir) {
      // depth counts nested searched subfolders, and a Scan at depth 16 adds no more of them, so
      // at most 17 levels are read.
      if (IsSearchedSubfolder(name) && depth < kMaxDepth) subfolders.push_back(p);
    } else if (name.compare(0, day_.size(), day_) == 0) {
      found.push_back({p, prefix + name});
    }
  }
  // Sorted so that archives of the same folders are the same.
  std::sort(found.begin(), found.end(), [](const CopyItem& a, const CopyItem& b) { return a.relative < b.relative; });
  std::sort(subfolders.begin(), subfolders.end());
  out.insert(out.end(), found.begin(), found.end());
  // A folder's files come before those of its subfolders, and the prefix keeps the subfolder
  // names, as in "Log/indexdeal/20240307.log".
  for (const auto& s : subfolders) Scan(s, prefix + s.filename().string() + "/", depth + 1, out);
}

CollectPlan LogCollector::Plan(const std::vector<UserEntry>& users) const {
  CollectPlan plan;
  std::error_code ec;
  // The shared ec is ignored: an error simply reads as false.
  plan.hasTmp = fs::is_directory(program_ / "Tmp", ec);
  plan.hasLog = fs::is_directory(program_ / "Log", ec);
  if (plan.hasTmp) Scan(program_ / "Tmp", "Tmp/", 0, plan.files);
  if (plan.hasLog) Scan(program_ / "Log", "Log/", 0, plan.files);
  for (const auto& u : users) {
    if (!u.chosen || !IsSafeFolderName(u.folder)) continue;
    // Skipping unsafe names keeps a name such as ".." from reaching outside Users; in the staging
    // folder users go under "MyUser/".
    Scan(program_ / "Users" / u.folder / "Log", "MyUser/" + u.folder + "/Log/", 0, plan.files);
  }
  return plan;
}

CopyReport LogCollector::Copy(const CollectPlan& plan, const fs::path& staging, platform::Event* cancel) {
  CopyReport r;
  for (const auto& item : plan.files) {
    if (cancel && cancel->IsSet()) {
      r.cancelled = true;
      break;
    }
    bool stopped = false;
    // stopped tells a cancel from a failure. Only a cancel ends the loop; any other failure is
    // counted and the next file is tried.
    if (CopyOne(item.source, staging / item.relative, cancel, stopped)) {
      ++r.copied;
    } else if (stopped) {
      r.cancelled = true;
      break;
    } else {
      ++r.failed;
    }
  }
  return r;
}

}  // namespace kx::logpack
