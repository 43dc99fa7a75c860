// The mailer's day log: "<folder>YYYYMMDD.log", one line per entry,
// "hh:mm:ss mmm <text>\r\n", at most 4,095 bytes (the text is cut on a character boundary).
// The file is opened for each entry, appended to and closed again, so other programs may read
// it at any time and two copies of the mailer can write to it.
#pragma once
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace kx::mailer {

class DayLog {
 public:
  static constexpr size_t kMaxEntry = 4095;

  // folder ends in "/"; clock gives the local time of each entry (not owned).
  DayLog(std::string folder, const platform::Clock& clock) : folder_(std::move(folder)), clock_(clock) {}

  // Appends one entry; false when the file cannot be opened or written, and then the entry,
  // the file and the reason are written to standard error instead.
  bool Write(std::string_view text) const;
  // The file an entry written at t goes to.
  std::string PathFor(const platform::LocalTime& t) const;
  // The entry line for text at t, as written.
  static std::string FormatEntry(const platform::LocalTime& t, std::string_view text);

 private:
  std::string folder_;
  const platform::Clock& clock_;
};

}  // namespace kx::mailer
