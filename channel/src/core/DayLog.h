// The channel's diagnostic day log: "<folder>/Tmp/YYYYMMDD.log" (local date), each line
// "hh:mm:ss:mmmm  text" enciphered whole (padded blocks ending CR LF, AES-128 ECB with the
// engine's key). One lock serialises the lines, and each line is one append, so enciphered
// blocks of two lines never interleave. Failures to log are ignored.
#pragma once
#include <cstdarg>
#include <mutex>
#include <string>

#include "cipher/BlockCipher.h"
#include "platform/Clock.h"

namespace kx::channel {

class DayLog {
 public:
  explicit DayLog(std::string folder, const platform::Clock* clock = &platform::SystemClock::Instance());

  // Changes the folder (its "Tmp" sub-folder is created at the next line).
  void SetFolder(const std::string& folder);
  void SetClock(const platform::Clock* clock);

  void Line(const char* text);
  void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // The file a line written at `t` goes to.
  std::string PathFor(const platform::LocalTime& t) const;

 private:
  // Guards folder_, clock_, the cipher and the file; nothing else is locked inside.
  mutable std::mutex m_;
  std::string folder_;
  const platform::Clock* clock_;
  cipher::CBlockCipher cipher_;
  bool ready_ = false;
  std::string madeFolder_;
};

}  // namespace kx::channel
