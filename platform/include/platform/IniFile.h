// Private-profile (INI) files as the components expect them from the Windows profile calls.
// Sections and keys match without regard to ASCII case; values are returned as stored (GBK
// bytes pass through untouched). A missing file or key yields the default. Writing keeps every
// other line of the file and replaces the file atomically (temporary file + rename).
#pragma once
#include <string>

namespace platform {

// GetPrivateProfileString
std::string GetProfileString(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def);
// GetPrivateProfileInt
int GetProfileInt(const std::string& file, const std::string& section, const std::string& key, int def);
// WritePrivateProfileString; false when the file could not be written (the old file is kept).
bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform
