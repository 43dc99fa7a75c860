/*
 * Checks names before the engine builds paths or INI keys from them, creates the per-user folder
 * tree, and records diagnostics. CreateUserFolders goes through MakeFolder, which reports each
 * failure through Diagnose; Diagnose writes to stderr and keeps the latest text under a mutex for
 * LastDiagnostic.
 */
#include "UserFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kx::engine {

namespace {
std::mutex g_diagLock;  // guards g_lastDiag; no other lock is taken under it
std::string g_lastDiag;

// Bytes of 0x80 and above are not control characters here, so non-ASCII names pass.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // An existing non-directory is reported as ENOTDIR rather than EEXIST, so the diagnostic gives
    // the reason.
    errno = ENOTDIR;
  }
  Diagnose("cannot create the folder " + path + ": " + std::strerror(errno));
  return false;
}
}  // namespace

bool IsSafeNamePart(std::string_view s) {
  // The ".." search also covers "..", and it rejects names like "a..b".
  if (s.empty() || s == "." || s.find("..") != std::string_view::npos) return false;
  for (char c : s)
    if (c == '/' || c == '\\' || IsControl(c)) return false;
  return true;
}

bool IsDateText(std::string_view s) {
  // Only length and digits are checked, not whether the date exists.
  if (s.size() != 6 && s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsIniKeyPart(std::string_view s) {
  // Blanks inside the key are allowed; only leading or trailing blanks and tabs are refused.
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t') return false;
  for (char c : s)
    if (c == '=' || c == '[' || c == ']' || c == ';' || IsControl(c)) return false;
  return true;
}

UserPaths MakeUserPaths(const std::string& programDir, std::string_view folderName) {
  UserPaths p;
  // programDir must end with "/", because nothing is inserted before "Users".
  p.users = programDir + "Users";
  p.user = p.users + "/" + std::string(folderName);
  p.data = p.user + "/Data";
  p.log = p.user + "/Log";
  return p;
}

bool CreateUserFolders(const std::string& programDir, std::string_view folderName) {
  const UserPaths p = MakeUserPaths(programDir, folderName);
  // Users is created before the name is checked, so even a refused name leaves it in place.
  if (!MakeFolder(p.users)) return false;
  if (folderName.empty()) return true;
  if (!IsSafeNamePart(folderName)) {
    Diagnose("refused a user folder name that is not a plain name");
    return false;
  }
  // The user folder must exist before Data and Log; the chain stops at the first failure.
  return MakeFolder(p.user) && MakeFolder(p.data) && MakeFolder(p.log);
}

void Diagnose(const std::string& text) {
  // The stderr write is outside the lock; only the stored text is guarded, and each call replaces
  // the previous text.
  std::fprintf(stderr, "KXTrade: %s\n", text.c_str());
  std::lock_guard<std::mutex> g(g_diagLock);
  g_lastDiag = text;
}

std::string LastDiagnostic() {
  std::lock_guard<std::mutex> g(g_diagLock);
  return g_lastDiag;
}

}  // namespace kx::engine
