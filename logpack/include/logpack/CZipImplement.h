// Packs a folder into a deflate-compressed ZIP archive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Sync.h"

namespace kx::logpack {

class CZipImplement {
 public:
  enum : int {
    kOk = 0,
    kCancelled = 1,
    kErrOpen = -1,      // the archive could not be created
    kErrRead = -2,      // a file of the folder could not be read
    kErrWrite = -3,     // writing the archive failed (full disk, I/O error)
    kErrList = -4,      // the folder could not be listed
  };

  // Longest wait on the cancel event before each entry. It also paces the packer so that a
  // cancel request is seen between entries.
  explicit CZipImplement(uint32_t entryWaitMs = 20) : entryWaitMs_(entryWaitMs) {}

  // Writes every file and folder below `folder` into a new archive at `zipPath` (replacing
  // a file there), named by its path relative to `folder` with "/" separators; folders end
  // with "/". Entries are in name order, files deflated, with their modification times.
  // Names are the bytes of the file names (GBK on the terminal's disks), not re-encoded.
  // Before each entry waits up to entryWaitMs on `cancel` (may be null) and returns
  // kCancelled when it is set. On any result but kOk the file at zipPath is removed.
  // Returns kOk, kCancelled or a negative error; Error() then tells what failed.
  int Pack(const std::filesystem::path& folder, const std::filesystem::path& zipPath,
           platform::Event* cancel);

  const std::string& Error() const { return error_; }
  int Entries() const { return entries_; }

 private:
  int Fail(int code, const std::string& what);

  uint32_t entryWaitMs_;
  std::string error_;
  int entries_ = 0;
};

}  // namespace kx::logpack
