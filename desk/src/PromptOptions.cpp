/*
 * Turns a caller's settings structure into PromptOptions. DefaultPromptOptions supplies the
 * converted default title and remind text, and CopyCommon overwrites every shared field with
 * bounded text and range-checked numbers. The extended structure also supplies its own remind
 * text, while a null pointer yields the defaults.
 */
#include "PromptOptions.h"

#include <cstring>

#include "DeskTexts.h"
#include "platform/Encoding.h"

namespace kx::desk {

PromptOptions DefaultPromptOptions() {
  PromptOptions o;
  o.title = platform::GbkToUtf8(text::DefaultTitle);
  o.remindText = platform::GbkToUtf8(text::RemindText);
  return o;
}

std::string FixedGbkText(const char* field, size_t capacity) {
  // Never reads past capacity, so a field without its NUL ends at the array's end.
  size_t n = strnlen(field, capacity);
  // A field filled to the brim may end in the first byte of a character: drop that byte.
  size_t i = 0;
  // Walks characters, not bytes, with 0x81..0xFE starting a two-byte character. For five 0xB2
  // bytes, i goes 0, 2, 4, and the lone lead byte at 4 stops the walk, keeping 4 bytes.
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    bool lead = c >= 0x81 && c <= 0xFE;
    if (!lead) ++i;
    else if (i + 1 < n) i += 2;
    else break;
  }
  return platform::GbkToUtf8(std::string_view(field, i));
}

namespace {

template <class S>
PromptOptions CopyCommon(const S& s) {
  PromptOptions o = DefaultPromptOptions();
  // Negative and beyond 24 hours both become 0, the value meaning stay until closed.
  o.displayTimeMs = s.displayTime < 0 ? 0 : s.displayTime > kMaxDisplayTimeMs ? 0 : s.displayTime;
  o.title = FixedGbkText(s.title, sizeof s.title);
  o.text = FixedGbkText(s.text, sizeof s.text);
  o.showIcon = s.showIcon != 0;
  o.style = s.style;
  // Out-of-range numbers fall to 3, 0, 0 and 0 here, independent of the values
  // DefaultPromptOptions left in these fields.
  o.pointerCorner = s.pointerCorner >= 3 && s.pointerCorner <= 6 ? s.pointerCorner : 3;
  o.pointerMode = s.pointerMode >= 0 && s.pointerMode <= 2 ? s.pointerMode : 0;
  o.animation = s.animation >= 0 && s.animation <= 4 ? s.animation : 0;
  o.remindLine = s.remindLine != 0;
  o.kind = s.kind >= 0 && s.kind <= 2 ? s.kind : 0;
  o.font = s.font;
  return o;
}

}  // namespace

// The plain structure has no remind text, so the default one stays.
PromptOptions PromptOptionsFrom(const PromptSettings* s) {
  return s ? CopyCommon(*s) : DefaultPromptOptions();
}

PromptOptions PromptOptionsFrom(const PromptSettingsEx* s) {
  if (!s) return DefaultPromptOptions();
  PromptOptions o = CopyCommon(*s);
  o.remindText = FixedGbkText(s->remindText, sizeof s->remindText);
  return o;
}

}  // namespace kx::desk
