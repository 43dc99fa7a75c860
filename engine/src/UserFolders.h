// The per-user folders under the program folder and the checks on every name the engine builds
// a path or an INI key from.
#pragma once
#include <string>
#include <string_view>

namespace kx::engine {

// A folder or file name part taken from a user id, an account text or the like: not empty, not
// "." or "..", no "/" or "\", no ".." anywhere, no control characters.
bool IsSafeNamePart(std::string_view s);
// A date text of a file name: exactly 6 or 8 decimal digits.
bool IsDateText(std::string_view s);
// A part of an INI key: not empty, no "=", "[", "]", ";", blanks at either end or control
// characters.
bool IsIniKeyPart(std::string_view s);

// "<program>/Users/<U>/Data" and the others; the program folder ends with "/".
struct UserPaths {
  std::string users;  // <program>/Users
  std::string user;   // <program>/Users/<U>
  std::string data;   // <program>/Users/<U>/Data
  std::string log;    // <program>/Users/<U>/Log
};
UserPaths MakeUserPaths(const std::string& programDir, std::string_view folderName);

// Creates Users, and with a folder name also Users/<U>, its Data and Log, where missing.
// False with a diagnostic when a folder cannot be created (for example the program folder is
// not writable) or the folder name is not a safe name part.
bool CreateUserFolders(const std::string& programDir, std::string_view folderName);

// Reports a condition the host would otherwise not see (stderr, and kept for LastDiagnostic).
void Diagnose(const std::string& text);
std::string LastDiagnostic();

}  // namespace kx::engine
