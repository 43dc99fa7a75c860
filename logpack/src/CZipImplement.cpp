/*
 * Builds a ZIP archive with minizip in two passes. First it lists the whole folder tree into
 * entries sorted by name. Then it writes each entry with its time and attributes, streaming file
 * contents in 64 KiB chunks. The first error stops the loop, Fail records it in error_, and the
 * partial archive is removed. entries_ counts only entries that were fully written.
 */
#include "logpack/CZipImplement.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace kx::logpack {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;
// The DOS directory attribute bit, stored in external_fa for folder entries.
constexpr uLong kDosDirectory = 0x10;

struct Entry {
  std::string name;  // relative, "/"-separated, folders with a trailing "/"
  fs::path path;
  bool folder;
};

// Uses the local time of the file's last write, or the current time when that cannot be read.
// tm_mon stays 0-based as in struct tm, and the year is made absolute: tm_year 124 is stored as
// 2024.
void FillTime(const fs::path& p, zip_fileinfo& zi) {
  std::error_code ec;
  auto ft = fs::last_write_time(p, ec);
  std::time_t t = ec ? std::time(nullptr)
                     : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(ft));
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};  // ZIP starts in 1980
  zi.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
  zi.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
  zi.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
  zi.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
  zi.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
  zi.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

int CZipImplement::Fail(int code, const std::string& what) {
  error_ = what;
  return code;
}

int CZipImplement::Pack(const fs::path& folder, const fs::path& zipPath, platform::Event* cancel) {
  error_.clear();
  entries_ = 0;
  std::error_code ec;

  std::vector<Entry> entries;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return Fail(kErrList, "cannot list " + folder.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Fail(kErrList, "cannot list " + folder.string() + ": " + ec.message());
    // A link to a folder is not counted as a folder, and the iterator does not descend into it.
    bool isFolder = it->is_directory(ec) && !it->is_symlink(ec);
    std::string rel = fs::relative(it->path(), folder, ec).generic_string();
    if (ec || rel.empty()) return Fail(kErrList, "cannot name " + it->path().string());
    entries.push_back({isFolder ? rel + "/" : rel, it->path(), isFolder});
  }
  // The sort fixes the order of entries, and a folder sorts before its contents: "Log/" comes
  // before "Log/a.txt" because it is their prefix.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // APPEND_STATUS_CREATE makes a new archive, replacing any file at zipPath.
  zipFile zf = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return Fail(kErrOpen, "cannot create " + zipPath.string());
  int rc = kOk;
  std::vector<char> buf(kChunk);
  for (const auto& e : entries) {
    // The wait doubles as pacing: each entry costs up to entryWaitMs even with no cancel, so 50
    // entries at 20 ms add about a second.
    if (cancel && cancel->Wait(entryWaitMs_)) {
      rc = kCancelled;
      break;
    }
    zip_fileinfo zi{};
    FillTime(e.path, zi);
    zi.external_fa = e.folder ? kDosDirectory : 0;
    std::unique_ptr<std::FILE, FileCloser> in;
    uintmax_t size = 0;
    if (!e.folder) {
      in.reset(std::fopen(e.path.c_str(), "rb"));
      if (!in) {
        rc = Fail(kErrRead, "cannot read " + e.path.string());
        break;
      }
      size = fs::file_size(e.path, ec);
    }
    // Sizes from 0xFFFFFFFF bytes up need ZIP64 fields, and these must be asked for when the entry
    // is opened.
    int zip64 = size >= 0xFFFFFFFFu ? 1 : 0;
    // Folders are stored with method 0 and no data; files are deflated at zlib's default level.
    if (zipOpenNewFileInZip64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                              e.folder ? 0 : Z_DEFLATED, e.folder ? 0 : Z_DEFAULT_COMPRESSION,
                              zip64) != ZIP_OK) {
      rc = Fail(kErrWrite, "cannot add " + e.name);
      break;
    }
    // in is null for folders, so only files are streamed.
    while (in) {
      size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
      if (n > 0 && zipWriteInFileInZip(zf, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
        rc = Fail(kErrWrite, "cannot write " + e.name);
        break;
      }
      // A short read means end of file or an error, and ferror tells which.
      if (n < buf.size()) {
        if (std::ferror(in.get())) rc = Fail(kErrRead, "cannot read " + e.path.string());
        break;
      }
    }
    // The entry is always closed, even after a write error, but only the first error is kept in
    // error_ and rc.
    if (zipCloseFileInZip(zf) != ZIP_OK && rc == kOk) rc = Fail(kErrWrite, "cannot finish " + e.name);
    if (rc != kOk) break;
    ++entries_;
  }
  // The central directory is written here, so a full disk often shows only now.
  if (zipClose(zf, nullptr) != ZIP_OK && rc == kOk) rc = Fail(kErrWrite, "cannot finish " + zipPath.string());
  // Also runs on cancel, so no partial archive is left at zipPath.
  if (rc != kOk) fs::remove(zipPath, ec);
  return rc;
}

}  // namespace kx::logpack
