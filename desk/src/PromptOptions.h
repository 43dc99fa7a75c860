// A balloon's settings after copying the caller's structure over the defaults: texts taken
// with bounds and converted for display, numbers brought into their ranges.
#pragma once
#include <string>
#include <string_view>

#include "desk/DeskCommon.h"

namespace kx::desk {

struct PromptOptions {
  int displayTimeMs = 1000;
  std::string title;       // UTF-8
  std::string text;        // UTF-8
  std::string remindText;  // UTF-8
  bool showIcon = false;
  int style = 1;
  int pointerCorner = 3;  // 3..6
  int pointerMode = 1;    // 0..2
  int animation = 0;      // 0..4
  bool remindLine = true;
  int kind = 0;  // 0..2
  const void* font = nullptr;
};

// Longest display time kept; longer (and negative, which a Windows timer takes as ~49 days)
// means "until closed".
inline constexpr int kMaxDisplayTimeMs = 24 * 3600 * 1000;

// The defaults every new balloon starts from.
PromptOptions DefaultPromptOptions();
// Copies a caller's settings (null: defaults).
PromptOptions PromptOptionsFrom(const PromptSettings* s);
PromptOptions PromptOptionsFrom(const PromptSettingsEx* s);

// A GBK text from a fixed array that may lack its NUL, as UTF-8.
std::string FixedGbkText(const char* field, size_t capacity);

}  // namespace kx::desk
