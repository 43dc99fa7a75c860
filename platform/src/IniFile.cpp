/*
 * Keeps a profile file as its list of raw lines and answers every lookup by classifying lines
 * again, so comments, blank lines and spelling survive edits. Section and key names match
 * case-insensitively in ASCII, and the first header or key of a name is the one every reader and
 * editor uses. Load or FromText fills the lines, Set and the Erase calls change them in memory,
 * and Save replaces the file through a synced temporary file and a rename. The profile functions
 * at the end wrap one Load, or one Load-edit-Save cycle under a process-wide lock, per call.
 */
#include "platform/IniFile.h"

#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses an optional sign and digits from the start of s; *end gets the position after the last
// digit used, *digits whether any was seen. Magnitudes saturate far beyond the int range, so
// callers can tell "too large" without overflow.
long long ParseLeadingInt(std::string_view s, size_t* end, bool* digits, bool dollarHex) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (dollarHex && i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x' && HexDigit(s[i + 2]) >= 0) {
    base = 16;
    i += 2;
  }
  long long v = 0;
  *digits = false;
  for (; i < s.size(); ++i) {
    int d = HexDigit(s[i]);
    if (d < 0 || d >= base) break;
    *digits = true;
    if (v <= (1LL << 40)) v = v * base + d;
  }
  *end = i;
  return neg ? -v : v;
}

// Serialises read-modify-write cycles of the Write/Delete/Edit calls within this process, the
// way the system serialises profile access. Guards no data of its own; no other lock is taken
// while holding it.
std::mutex& ProfileLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// A trimmed line starting with '[' and holding a ']' is a header named by the text up to the last
// ']'; otherwise it is a key only with a non-empty name before its first '='. Comments and all
// other lines return the default kind.
IniFile::Entry IniFile::Classify(std::string_view line) {
  Entry e;
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return e;
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return e;
    e.kind = Entry::kSection;
    e.name = Trim(t.substr(1, close - 1));
    return e;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return e;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return e;
  std::string_view value = t.substr(eq + 1);
  // The value ends at an embedded NUL, before it is trimmed.
  size_t nul = value.find('\0');
  if (nul != std::string_view::npos) value = value.substr(0, nul);
  value = Trim(value);
  // One pair of matching quotes around the trimmed value is dropped: "\"a b\"" gives a b, while
  // "\"a'" stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  e.kind = Entry::kKey;
  e.name = key;
  e.value = value;
  return e;
}

IniFile IniFile::FromText(std::string_view text) {
  IniFile f;
  // A leading UTF-8 byte order mark is skipped.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool eolSeen = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    // Text after the last break is the final line; text ending in a break adds no empty line,
    // because the loop stops once i reaches the end.
    if (j == std::string_view::npos) {
      f.lines_.emplace_back(text.substr(i));
      break;
    }
    f.lines_.emplace_back(text.substr(i, j - i));
    size_t next = j + 1;
    // CR followed by LF is one break, not two lines with an empty one between them.
    if (text[j] == '\r' && next < text.size() && text[next] == '\n') ++next;
    // The first break found becomes eol_, which Text writes after every line, so a file with mixed
    // endings is saved with one kind throughout.
    if (!eolSeen) {
      f.eol_ = std::string(text.substr(j, next - j));
      eolSeen = true;
    }
    i = next;
  }
  return f;
}

IniFile::LoadResult IniFile::Load(const std::string& path) {
  *this = IniFile();
  std::string bytes;
  switch (ReadWholeFile(path, kMaxProfileBytes, &bytes)) {
    case ReadFileResult::kOk: break;
    case ReadFileResult::kMissing: return LoadResult::kMissing;
    // Too large, folder, permission and read errors all count as unreadable.
    default: return LoadResult::kUnreadable;
  }
  *this = FromText(bytes);
  return LoadResult::kOk;
}

// Index of the first header whose name matches, or -1; later headers of the same name are never
// found.
long IniFile::FindSection(std::string_view section) const {
  section = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    Entry e = Classify(lines_[i]);
    if (e.kind == Entry::kSection && SameName(e.name, section)) return static_cast<long>(i);
  }
  return -1;
}

// Index just past section h: the next header, or the number of lines.
size_t IniFile::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && Classify(lines_[i]).kind != Entry::kSection) ++i;
  return i;
}

long IniFile::FindKey(std::string_view section, std::string_view key) const {
  key = Trim(key);
  long h = FindSection(section);
  if (h < 0 || key.empty()) return -1;
  size_t end = SectionEnd(static_cast<size_t>(h));
  // Only keys between the first matching header and the next header are searched.
  for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
    Entry e = Classify(lines_[i]);
    if (e.kind == Entry::kKey && SameName(e.name, key)) return static_cast<long>(i);
  }
  return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  long k = FindKey(section, key);
  if (k < 0) return std::string(def);
  return std::string(Classify(lines_[static_cast<size_t>(k)]).value);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const { return FindKey(section, key) >= 0; }

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) >= 0; }

int IniFile::ReadInt(std::string_view section, std::string_view key, int def) const {
  long k = FindKey(section, key);
  if (k < 0) return def;
  std::string_view v = Classify(lines_[static_cast<size_t>(k)]).value;
  // An empty value gives def, yet a value without leading digits ("abc") gives 0. Text after the
  // digits is ignored, so "12kg" gives 12 and "0x1F" gives 31.
  if (v.empty()) return def;
  size_t end = 0;
  bool digits = false;
  long long r = ParseLeadingInt(v, &end, &digits, false);
  if (!digits) return 0;
  // Values past the int range clamp to INT_MAX or INT_MIN.
  return static_cast<int>(r > INT_MAX ? INT_MAX : r < INT_MIN ? INT_MIN : r);
}

int IniFile::ReadIntStrict(std::string_view section, std::string_view key, int def) const {
  long k = FindKey(section, key);
  if (k < 0) return def;
  std::string_view v = Classify(lines_[static_cast<size_t>(k)]).value;
  size_t end = 0;
  bool digits = false;
  long long r = ParseLeadingInt(v, &end, &digits, true);
  // Only a value that is all number passes, "$1F" giving 31 here; "12kg", an empty value or a
  // value past the int range gives def.
  if (!digits || end != v.size() || r > INT_MAX || r < INT_MIN) return def;
  return static_cast<int>(r);
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& l : lines_) {
    Entry e = Classify(l);
    // Repeated headers, compared case-insensitively, are listed once under the spelling of their
    // first occurrence.
    if (e.kind == Entry::kSection && seen.insert(LowerCopy(e.name)).second) out.emplace_back(e.name);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  long h = FindSection(section);
  if (h < 0) return out;
  std::unordered_set<std::string> seen;
  for (size_t i = static_cast<size_t>(h) + 1; i < lines_.size(); ++i) {
    Entry e = Classify(lines_[i]);
    if (e.kind == Entry::kSection) break;
    // Only the first section of the name is read, and a repeated key keeps its first value, as
    // ReadString does.
    if (e.kind == Entry::kKey && seen.insert(LowerCopy(e.name)).second) out.emplace_back(e.name, e.value);
  }
  return out;
}

void IniFile::ForEachEntry(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& fn) const {
  // Walks every line in order, repeats included: each header calls fn with empty key and value,
  // each key under it calls fn with that section; keys above the first header are skipped.
  bool inSection = false;
  std::string_view section;
  for (const auto& l : lines_) {
    Entry e = Classify(l);
    if (e.kind == Entry::kSection) {
      inSection = true;
      section = e.name;
      fn(section, {}, {});
    } else if (e.kind == Entry::kKey && inSection) {
      fn(section, e.name, e.value);
    }
  }
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& kv : Entries(section)) out.push_back(std::move(kv.first));
  return out;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // Names are trimmed and must be non-empty; no part may hold CR, LF or NUL, and the key may not
  // contain '=' or start with '[' or ';', since the written line would then read back as another
  // kind or another key.
  if (section.empty() || key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
      HasLineBreakOrNul(value) || key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';')
    return false;
  std::string line = std::string(key) + "=" + std::string(value);
  long k = FindKey(section, key);
  if (k >= 0) {
    // Keep the key as the file spells it; only the value changes.
    std::string& old = lines_[static_cast<size_t>(k)];
    // Everything up to the first '=' is kept, blanks around the key included, and the new value
    // follows it directly.
    size_t eq = old.find('=');
    old = old.substr(0, eq + 1) + std::string(value);
    return true;
  }
  long h = FindSection(section);
  // A missing section is appended, header and key, at the end of the document.
  if (h < 0) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
    return true;
  }
  size_t end = SectionEnd(static_cast<size_t>(h));
  // The new key goes after the section's last non-blank line, so blank lines before the next
  // header stay below it: with a header at 0, keys at 1 and 2, a blank at 3 and a header at 4, it
  // lands at 3.
  size_t at = end;
  while (at > static_cast<size_t>(h) + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<long>(at), std::move(line));
  return true;
}

bool IniFile::EraseKey(std::string_view section, std::string_view key) {
  long k = FindKey(section, key);
  if (k < 0) return false;
  lines_.erase(lines_.begin() + k);
  return true;
}

bool IniFile::EraseSection(std::string_view section) {
  long h = FindSection(section);
  if (h < 0) return false;
  size_t end = SectionEnd(static_cast<size_t>(h));
  // Removes the header and every line up to the next header, comments and blank lines included;
  // only the first section of the name goes.
  lines_.erase(lines_.begin() + h, lines_.begin() + static_cast<long>(end));
  return true;
}

std::string IniFile::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += eol_;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  static std::atomic<unsigned> counter{0};
  // The pid and a counter shared by all saves in the process give each temporary file its own
  // name, and O_EXCL refuses a file that already has it.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  mode_t mode = 0644;
  struct stat st {};
  // An existing path must be a regular file, and its permission bits carry over to the
  // replacement; a new file gets 0644.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;
  }
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::string bytes = Text();
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // fchmod restores bits the umask may have removed at open; fsync puts the bytes on disk before
  // the rename makes them the file.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close is always called, and its failure fails the save too.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  // On any failure the temporary file is removed and the file at path is left as it was.
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The folder is the path up to its last '/', or the current folder for a bare name; a failure to
  // sync it does not fail the save.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

namespace {

enum class EditOutcome { kSaved, kUnchanged, kFailed };

// Load, edit and Save run under ProfileLock, so concurrent edits in this process do not overwrite
// each other. A missing file loads as an empty document and is created by the save; an unreadable
// one is never overwritten. When edit reports no change, nothing is written.
EditOutcome EditLocked(const std::string& file, const std::function<bool(IniFile&)>& edit) {
  std::lock_guard<std::mutex> lock(ProfileLock());
  IniFile doc;
  if (doc.Load(file) == IniFile::LoadResult::kUnreadable) return EditOutcome::kFailed;
  if (!edit(doc)) return EditOutcome::kUnchanged;
  return doc.Save(file) ? EditOutcome::kSaved : EditOutcome::kFailed;
}

}  // namespace

bool EditProfile(const std::string& file, const std::function<bool(IniFile&)>& edit) {
  // True only when the file was written.
  return EditLocked(file, edit) == EditOutcome::kSaved;
}

std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def) {
  IniFile doc;
  // The load result is ignored: a missing or unreadable file reads as empty, so def comes back.
  doc.Load(file);
  return doc.ReadString(section, key, def);
}

int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int def) {
  IniFile doc;
  doc.Load(file);
  return doc.ReadInt(section, key, def);
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  return EditProfile(file, [&](IniFile& d) { return d.Set(section, key, value); });
}

bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key) {
  // Nothing to delete counts as success; only a failed load or save gives false.
  return EditLocked(file, [&](IniFile& d) { return d.EraseKey(section, key); }) != EditOutcome::kFailed;
}

bool DeleteProfileSection(const std::string& file, const std::string& section) {
  return EditLocked(file, [&](IniFile& d) { return d.EraseSection(section); }) != EditOutcome::kFailed;
}

std::vector<std::string> GetProfileSectionNames(const std::string& file) {
  IniFile doc;
  doc.Load(file);
  return doc.Sections();
}

std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section) {
  IniFile doc;
  doc.Load(file);
  return doc.Keys(section);
}

}  // namespace platform
