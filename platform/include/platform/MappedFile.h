// A file written through a memory mapping (CreateFileMapping / MapViewOfFile). Space is
// reserved on disk before it is mapped, so a full disk is an error at Reserve, never a fault
// while copying into the view.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens or creates path. The used length is the file size less any trailing NUL bytes (the
  // unused tail of a mapping left by a process that was killed). False with *err on failure.
  bool Open(const std::string& path, std::string* err);
  // Makes room for at least `bytes` more after the used length and maps the whole file.
  bool Reserve(size_t bytes, std::string* err);
  // Appends; false when there is no reserved room for it.
  bool Append(const char* p, size_t n);
  size_t used() const { return used_; }
  size_t capacity() const { return mapped_; }
  bool isOpen() const { return fd_ >= 0; }
  // Unmaps and cuts the file at the used length.
  void Close();

 private:
  int fd_ = -1;
  char* view_ = nullptr;
  size_t mapped_ = 0;
  size_t used_ = 0;
};

// CreateDirectory for every missing folder of path; true when it exists afterwards.
bool MakeDirs(const std::string& path);

}  // namespace platform
