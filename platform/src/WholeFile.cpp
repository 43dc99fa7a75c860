/*
 * Reads a regular file whole into out under a size cap. open failing with ENOENT or ENOTDIR is
 * kMissing; other open or read errors and non-regular files are kUnreadable. O_NONBLOCK keeps open
 * from hanging on a FIFO, which fstat then rejects. The cap is checked against the size from fstat
 * and again while reading, and on any failure out is empty.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

ReadFileResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadFileResult::kMissing : ReadFileResult::kUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadFileResult::kUnreadable;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return ReadFileResult::kTooLarge;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      out->clear();
      return ReadFileResult::kUnreadable;
    }
    if (n == 0) break;
    // The file may grow while we read it.
    if (out->size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      out->clear();
      return ReadFileResult::kTooLarge;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadFileResult::kOk;
}

}  // namespace platform
