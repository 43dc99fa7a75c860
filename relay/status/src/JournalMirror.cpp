/*
 * Follows the relay's three day logs (System, Database, User) by keeping, for each, the day it
 * reads, a byte offset and any unfinished line. Each Pump reads with pread from that offset and
 * stops at the first NUL, which marks where writing has not reached yet. The constructor sets
 * every offset to today's written end, so only lines written later reach the sink. On a day change
 * Pump drains the old file, flushes its unfinished line, then follows the new day's file from its
 * start; lines are split on LF, a trailing CR is dropped and the text goes from GBK to UTF-8.
 */
#include "relay/status/JournalMirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Encoding.h"

namespace kx::relay {

namespace {
const char* const kKinds[3] = {"System", "Database", "User"};

// Gives "root/<kind>/<day>.Log", for example "CTALog/Database/<day>.Log" for kind 1.
std::string PathOf(const std::string& root, int kind, const std::string& day) {
  return root + "/" + kKinds[kind] + "/" + day + ".Log";
}

// Bytes written so far: the file up to its first NUL (the unwritten part of the mapping).
uint64_t WrittenEnd(const std::string& path, uint64_t from) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An unopenable or absent file reports `from`, so a log that appears later is read from that
  // offset.
  if (fd < 0) return from;
  std::vector<char> buf(64 * 1024);
  uint64_t at = from;
  for (;;) {
    // Scans forward in 64 KiB steps from `from` until end of file, a read error, or the first NUL
    // byte.
    const ssize_t n = pread(fd, buf.data(), buf.size(), static_cast<off_t>(at));
    if (n <= 0) break;
    const auto* nul = static_cast<const char*>(memchr(buf.data(), 0, static_cast<size_t>(n)));
    if (nul) {
      at += static_cast<uint64_t>(nul - buf.data());
      break;
    }
    at += static_cast<uint64_t>(n);
  }
  close(fd);
  return at;
}
}  // namespace

JournalMirror::JournalMirror(std::string root, Sink sink, const std::string& today)
    : root_(std::move(root)), sink_(std::move(sink)) {
  for (int k = 0; k < 3; ++k) {
    files_[k].day = today;
    // Starting at the current written end means lines already in today's files are never sent.
    files_[k].offset = WrittenEnd(PathOf(root_, k, today), 0);
  }
}

void JournalMirror::Pump(const std::string& today) {
  for (int k = 0; k < 3; ++k) {
    Followed& f = files_[k];
    if (f.day != today) {
      Read(k, f);  // the rest of the old day's file
      // The old day's unterminated line is sent as it is rather than being joined to the new day's
      // first line.
      if (!f.partial.empty()) sink_(kKinds[k], platform::GbkToUtf8(f.partial));
      // The new day's file is followed from offset 0 with nothing carried over.
      f = Followed{today, 0, {}};
    }
    Read(k, f);
  }
}

void JournalMirror::Read(int kind, Followed& f) {
  const std::string path = PathOf(root_, kind, f.day);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // One pass reads at most kMaxPassBytes; the offset only advances by what was kept, so the rest
  // is read on the next Pump.
  std::string chunk(kMaxPassBytes, '\0');
  const ssize_t n = pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(f.offset));
  close(fd);
  if (n <= 0) return;
  chunk.resize(static_cast<size_t>(n));
  // Cuts at the first NUL; when there is none, find gives npos and min keeps the whole chunk.
  chunk.resize(std::min(chunk.size(), chunk.find('\0')));
  f.offset += chunk.size();
  f.partial += chunk;
  size_t start = 0;
  for (size_t lf; (lf = f.partial.find('\n', start)) != std::string::npos; start = lf + 1) {
    size_t end = lf;
    // A CR LF ending loses its CR; an empty line still reaches the sink as an empty string.
    if (end > start && f.partial[end - 1] == '\r') --end;
    sink_(kKinds[kind], platform::GbkToUtf8(std::string_view(f.partial).substr(start, end - start)));
  }
  // Only the bytes after the last LF stay in partial, waiting for their line end.
  f.partial.erase(0, start);
  // A line longer than a whole pass is passed on in pieces rather than held without bound.
  if (f.partial.size() >= kMaxPassBytes) {
    sink_(kKinds[kind], platform::GbkToUtf8(f.partial));
    f.partial.clear();
  }
}

}  // namespace kx::relay
