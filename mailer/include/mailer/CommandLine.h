// Reading the mailer's command line: the raw line as the system hands it over, everything after
// its first blank being one argument (blanks kept, no quote handling): the file's path, or the
// path, "|" and a subject prefix. Texts are GBK bytes; nothing here touches files.
#pragma once
#include <string>
#include <string_view>

namespace kx::mailer {

inline constexpr size_t kMaxSubject = 127;
inline constexpr size_t kMaxBody = 2047;

struct MailRequest {
  // False when there is no blank or fewer than two characters follow it.
  bool argumentOk = false;
  // The whole line with CR, LF and other control characters removed: safe for logs and body.
  std::string commandLine;
  // The line up to the "|" that cut the argument (same cleaning), for the name note.
  std::string commandLineCut;
  // The path as given, for opening the file.
  std::string path;
  // The path cleaned for logs, body and headers.
  std::string shownPath;
  // The path's own file name (after its last "/" or "\"), cleaned.
  std::string fileName;
  // At most kMaxSubject bytes, cut on a character boundary.
  std::string subject;
  // 0 = first built-in account, 1 = second.
  int account = 0;
  // True when the file name is not a recognised error-log name ("格式不对[1]" is noted).
  bool nameNote = false;
};

// Removes CR, LF, other C0 controls and DEL, so no text from the line can start a header or a
// line of its own.
std::string StripControls(std::string_view s);

// Parses the raw command line. Never fails; see argumentOk.
MailRequest ParseCommandLine(std::string_view raw);

// Rebuilds the raw line from argv the way the system would have handed it over.
std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace kx::mailer
