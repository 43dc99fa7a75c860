// Code page 936 (GBK) conversions, used only where a person reads the text (a window, a
// terminal). Everything on the wire and in files stays GBK.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Invalid or truncated sequences become '?'; never fails.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Length of a cut of s to at most max bytes that does not split a two-byte GBK character.
size_t GbkSafeCut(std::string_view s, size_t max);

}  // namespace platform
