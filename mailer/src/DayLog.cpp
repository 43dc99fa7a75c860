#include "mailer/DayLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Encoding.h"

namespace kx::mailer {

std::string DayLog::PathFor(const platform::LocalTime& t) const {
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d.log", t.year % 10000, t.month % 100, t.day % 100);
  return folder_ + name;
}

std::string DayLog::FormatEntry(const platform::LocalTime& t, std::string_view text) {
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d %03d ", t.hour % 100, t.minute % 100, t.second % 100,
                        t.millisecond % 1000);
  std::string line(stamp, n > 0 ? static_cast<size_t>(n) : 0);
  size_t room = kMaxEntry - line.size() - 2;
  line.append(text.substr(0, platform::GbkSafeCut(text, room)));
  line += "\r\n";
  return line;
}

bool DayLog::Write(std::string_view text) const {
  platform::LocalTime t = clock_.Local();
  std::string line = FormatEntry(t, text);
  const std::string path = PathFor(t);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  int err = f ? 0 : errno;
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (!ok) err = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  // The log is where the result of a run is kept: an entry that cannot be written is at
  // least reported, so a send result is never lost without trace.
  if (!ok)
    std::fprintf(stderr, "MailSender: day log %s not written (%s): %s\n", path.c_str(),
                 err ? std::strerror(err) : "write failed", platform::GbkToUtf8(line.substr(0, line.size() - 2)).c_str());
  return ok;
}

}  // namespace kx::mailer
