// A whole INI document indexed once, for readers that look up many keys of many sections
// (the trade-server lists). First section and first key of each name win, as in IniFile.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "TextUtil.h"
#include "platform/IniFile.h"

namespace kx::relay::detail {

class IniIndex {
 public:
  explicit IniIndex(const platform::IniFile& f) {
    bool reading = false;  // false inside a repeated section, which is never read
    f.ForEachEntry([&](std::string_view s, std::string_view k, std::string_view v) {
      if (k.empty()) {
        reading = sections_.emplace(Lower(s), Keys()).second;
        return;
      }
      if (reading) sections_[Lower(s)].emplace(Lower(k), std::string(v));
    });
  }

  bool HasKey(std::string_view s, std::string_view k) const { return Value(s, k) != nullptr; }
  std::string Get(std::string_view s, std::string_view k, std::string_view def = {}) const {
    const std::string* v = Value(s, k);
    return v ? *v : std::string(def);
  }
  int GetInt(std::string_view s, std::string_view k, int def) const {
    const std::string* v = Value(s, k);
    int out = 0;
    return (v && ParseInt(*v, &out)) ? out : def;
  }
  size_t KeyCount(std::string_view s) const {
    auto it = sections_.find(Lower(s));
    return it == sections_.end() ? 0 : it->second.size();
  }
  size_t SectionCount() const { return sections_.size(); }

 private:
  static std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::string* Value(std::string_view s, std::string_view k) const {
    auto it = sections_.find(Lower(s));
    if (it == sections_.end()) return nullptr;
    auto kv = it->second.find(Lower(k));
    return kv == it->second.end() ? nullptr : &kv->second;
  }
  using Keys = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Keys> sections_;
};

}  // namespace kx::relay::detail
