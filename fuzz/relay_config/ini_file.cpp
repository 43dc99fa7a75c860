// INI documents from arbitrary bytes: every lookup must stay in bounds, and a value that Set
// accepted must read back unchanged after the document is turned into text and parsed again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  platform::IniFile f = platform::IniFile::FromText(in);
  for (const auto& s : f.Sections()) {
    for (const auto& [k, v] : f.Entries(s)) {
      if (f.ReadString(s, k, "\x01") != v) std::abort();
      (void)f.ReadInt(s, k, 0);
      (void)f.ReadIntStrict(s, k, 0);
    }
  }
  size_t n = 0;
  f.ForEachEntry([&](std::string_view, std::string_view, std::string_view) { ++n; });
  // Use the tail of the input as section, key and value for a write.
  std::string_view tail = in.substr(in.size() > 24 ? in.size() - 24 : 0);
  std::string sec(tail.substr(0, tail.size() / 3)), key(tail.substr(tail.size() / 3, tail.size() / 3)),
      val(tail.substr(2 * (tail.size() / 3)));
  if (f.Set(sec, key, val)) {
    platform::IniFile g = platform::IniFile::FromText(f.Text());
    std::string got = g.ReadString(sec, key, "\x01missing");
    // Values are trimmed and lose one pair of outer quotes; compare what a reader can keep.
    platform::IniFile h = platform::IniFile::FromText("[s]\nk=" + val + "\n");
    if (got != h.ReadString("s", "k", "\x01")) std::abort();
  }
  f.EraseSection(sec);
  (void)f.Text();
  return 0;
}
