// Reading a whole file into memory, with a size limit so that a broken or hostile file cannot
// exhaust memory.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

enum class ReadFileResult { kOk, kMissing, kUnreadable, kTooLarge };

// CreateFile(OPEN_EXISTING) + GetFileSize + ReadFile: *out gets the bytes of a regular file of
// at most maxBytes. kMissing when the file or a folder on its path does not exist; kUnreadable
// for folders, devices, permission and read errors; kTooLarge past maxBytes. *out is empty on
// every failure.
ReadFileResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out);

}  // namespace platform
