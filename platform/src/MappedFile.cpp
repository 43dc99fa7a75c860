/*
 * Keeps a text file open for appending through a shared writable mapping that may extend past the
 * text. Open finds where the text ends, Reserve grows the file and maps used_ plus the requested
 * bytes, Append copies into that mapping, and Close unmaps and truncates the file back to used_,
 * dropping the zero tail the preallocation added.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool MappedFile::Open(const std::string& path, std::string* err) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    if (err) *err = "Failed to open or create file";
    return false;
  }
  struct stat st {};
  fstat(fd_, &st);
  size_t size = static_cast<size_t>(st.st_size);
  // Find the end of the text: skip back over a NUL tail in blocks.
  char buf[4096];
  size_t end = size;
  // Example: 6000 bytes ending in 5000 NULs. The block 1904..5999 is all NUL, so end drops to
  // 1904; in the next block only the last 904 bytes are NUL, so end stops at 1000. A short read
  // leaves end where it is.
  while (end > 0) {
    size_t chunk = end < sizeof buf ? end : sizeof buf;
    ssize_t n = ::pread(fd_, buf, chunk, static_cast<off_t>(end - chunk));
    if (n != static_cast<ssize_t>(chunk)) break;
    size_t i = chunk;
    while (i > 0 && buf[i - 1] == '\0') --i;
    end -= chunk - i;
    if (i > 0) break;
  }
  used_ = end;
  return true;
}

bool MappedFile::Reserve(size_t bytes, std::string* err) {
  if (fd_ < 0) return false;
  size_t want = used_ + bytes;
  // The current view is kept while it covers want; otherwise it is replaced by one of exactly want
  // bytes.
  if (view_ && want <= mapped_) return true;
  if (view_) {
    munmap(view_, mapped_);
    view_ = nullptr;
    mapped_ = 0;
  }
  int rc = posix_fallocate(fd_, 0, static_cast<off_t>(want));
  if (rc != 0) {
    // Keep the file at its text; nothing was mapped.
    (void)!ftruncate(fd_, static_cast<off_t>(used_));
    if (err) *err = "Failed to create file mapping";
    return false;
  }
  void* v = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (v == MAP_FAILED) {
    if (err) *err = "Failed to map view of file";
    return false;
  }
  view_ = static_cast<char*>(v);
  mapped_ = want;
  return true;
}

bool MappedFile::Append(const char* p, size_t n) {
  // Writes only inside the mapping Reserve made and never grows it.
  if (!view_ || used_ + n > mapped_) return false;
  std::memcpy(view_ + used_, p, n);
  used_ += n;
  return true;
}

void MappedFile::Close() {
  if (view_) {
    munmap(view_, mapped_);
    view_ = nullptr;
    mapped_ = 0;
  }
  if (fd_ >= 0) {
    (void)!ftruncate(fd_, static_cast<off_t>(used_));
    ::close(fd_);
    fd_ = -1;
  }
  used_ = 0;
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && cur != "/") {
        // Makes each prefix ending at a '/' and then the whole path ("a/b" makes "a", then "a/b");
        // an existing one is accepted, and the final stat checks that the path is a directory.
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < path.size()) cur += path[i];
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
