/*
 * Each Line puts a time stamp from the injected clock in front of the text, enciphers the whole
 * line with cipher_, and appends the block to the file for that time stamp's date. Printf formats
 * into a 1,100-byte buffer first. The file is opened and closed for every line, so lines written
 * after midnight go to the next day's file. madeFolder_ remembers the last folder created, so
 * MakeDirs runs only when the folder changes.
 */
#include "DayLog.h"

#include <cstdio>

#include "cipher/EngineCipher.h"
#include "platform/MappedFile.h"

namespace kx::channel {

DayLog::DayLog(std::string folder, const platform::Clock* clock) : folder_(std::move(folder)), clock_(clock) {
  // If the cipher engine fails to start, ready_ stays false and every Line returns without
  // writing.
  ready_ = cipher::InitEngineCipher(cipher_) == 0;
}

void DayLog::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(m_);
  folder_ = folder;
  madeFolder_.clear();
}

void DayLog::SetClock(const platform::Clock* clock) {
  std::lock_guard<std::mutex> g(m_);
  clock_ = clock;
}

std::string DayLog::PathFor(const platform::LocalTime& t) const {
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d.log", t.year, t.month, t.day);
  std::string dir = folder_;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "Tmp/" + name;
}

void DayLog::Printf(const char* fmt, ...) {
  char text[1100];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Line(text);
}

void DayLog::Line(const char* text) {
  std::lock_guard<std::mutex> g(m_);
  if (!ready_) return;
  platform::LocalTime t = clock_->Local();
  char line[1100];
  int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d:%04d  %s", t.hour, t.minute, t.second, t.millisecond,
                        text);
  if (n < 0) return;
  // snprintf returns the untruncated length, so it is clamped to what the buffer holds: n = 1,500
  // gives 1,099.
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  uint8_t block[cipher::kLogLineMaxBytes];
  int out = cipher::EncipherLogLine(cipher_, line, len, block, sizeof block);
  if (out <= 0) return;
  std::string path = PathFor(t);
  std::string dir = path.substr(0, path.rfind('/'));
  if (madeFolder_ != dir) {
    if (!platform::MakeDirs(dir)) return;
    madeFolder_ = dir;
  }
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    madeFolder_.clear();  // the folder may have been removed: make it again next time
    return;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // one write call per line
  std::fwrite(block, 1, static_cast<size_t>(out), f);
  std::fclose(f);
}

}  // namespace kx::channel
