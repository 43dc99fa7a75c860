// Private-profile (INI) files as the components expect them from the Windows profile calls.
// Sections and keys match without regard to ASCII case; values are returned as stored (GBK
// bytes pass through untouched). A missing file or key yields the default. Writing keeps every
// other line of the file and replaces the file atomically (temporary file + rename).
//
// Layout rules, the same for every call below:
// - Lines end in CR LF, LF or CR. A line "[name]" (blanks around it allowed) opens section
//   "name" (text up to the last "]", trimmed). A line "key=value" inside a section is an entry;
//   key and value are trimmed of blanks and tabs, and one pair of matching quotes around the
//   value is removed. A value ends at a NUL byte. Lines starting with ";", lines without "=",
//   lines before the first section and "[" lines without "]" are kept but never matched.
// - Section and key names asked for are trimmed of blanks and tabs like those in the file.
// - When a section or key appears twice, the first one counts (later ones are kept, unseen).
// - Files are paths as the system spells them: resolve Windows-style names ("..\\x.ini") with
//   platform::ResolvePath first. Files larger than kMaxProfileBytes are treated as unreadable.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// GetPrivateProfileString
std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def);
// GetPrivateProfileInt
int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int def);
// WritePrivateProfileString; false when the file could not be written (the old file is kept).
bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

// WritePrivateProfileString with a null value: removes the key. True also when it was absent.
bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key);
// WritePrivateProfileString with a null key: removes the section and its lines. True also when absent.
bool DeleteProfileSection(const std::string& file, const std::string& section);
// GetPrivateProfileSectionNames: section names in file order, first spelling of each.
std::vector<std::string> GetProfileSectionNames(const std::string& file);
// GetPrivateProfileString with a null key: the keys of the section in file order, each once.
std::vector<std::string> GetProfileKeys(const std::string& file, const std::string& section);

constexpr size_t kMaxProfileBytes = 16u << 20;

// One INI document held in memory, for many lookups or several changes written at once.
// Lookups follow the layout rules above. Changes edit the lines in place and keep the file's
// line ending (CR LF for a new file). Not thread-safe; see EditProfile for a locked update.
class IniFile {
 public:
  enum class LoadResult { kOk, kMissing, kUnreadable };

  IniFile() = default;
  // Parses text (never fails: every byte sequence is some document).
  static IniFile FromText(std::string_view text);
  // Reads a file. kMissing leaves an empty document; kUnreadable (a folder, no permission, too
  // large, read error) also leaves it empty and must not be saved over the original.
  LoadResult Load(const std::string& path);

  // Value as stored, or def when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  // GetPrivateProfileInt rules: missing or empty value gives def; otherwise optional sign then
  // decimal digits (or "0x" + hex digits) up to the first other character, no digits give 0;
  // values beyond the int range are clamped.
  int ReadInt(std::string_view section, std::string_view key, int def) const;
  // Stricter reading used by the relay's settings: the whole value must be one integer
  // (decimal, or "0x"/"$" hex), else def.
  int ReadIntStrict(std::string_view section, std::string_view key, int def) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  // One pass over the document in file order: fn(section, "", "") at every section header
  // (repeated ones too), then fn(section, key, value) for each entry under it.
  void ForEachEntry(const std::function<void(std::string_view, std::string_view, std::string_view)>& fn) const;
  // Key and value of every entry of the section in file order, the first of each key only.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // Sets section/key to value, adding the section at the end and the key after the section's
  // last non-blank line when missing. False (document unchanged) when section or key is empty
  // or holds CR, LF or NUL, when the key holds "=" or starts with "[" or ";", or when the
  // value holds CR, LF or NUL.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the first matching key; false when absent.
  bool EraseKey(std::string_view section, std::string_view key);
  // Removes the first matching section (header and lines up to the next section); false when absent.
  bool EraseSection(std::string_view section);

  // Whole document as bytes, the lines joined by the document's line ending.
  std::string Text() const;
  // Writes Text() to path atomically: temporary file in the same folder, flushed, renamed over
  // the old file (whose permission bits are kept). False when anything fails; the old file is
  // then untouched and the temporary file removed.
  bool Save(const std::string& path) const;

 private:
  struct Entry {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string_view name;
    std::string_view value;
  };
  static Entry Classify(std::string_view line);
  // Index of the header line of the first matching section, or -1.
  long FindSection(std::string_view section) const;
  // End (exclusive) of the section whose header is at line h.
  size_t SectionEnd(size_t h) const;
  long FindKey(std::string_view section, std::string_view key) const;

  std::vector<std::string> lines_;
  std::string eol_ = "\r\n";
};

// Loads file under a process-wide lock, lets edit change the document and saves it when edit
// returns true. Calls through this function and the Write/Delete calls above never lose each
// other's changes. True only when the file was saved: false when edit returned false, when the
// file exists but cannot be read (edit is then not called), or when saving fails.
bool EditProfile(const std::string& file, const std::function<bool(IniFile&)>& edit);

}  // namespace platform
