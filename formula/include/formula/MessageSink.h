// Where the library's message boxes go. A terminal shows them in a window; without one they are
// written to standard error in UTF-8. Tests install their own sink to see them.
#pragma once
#include <functional>
#include <string>

namespace formula {

enum class MessageIcon { Error, Warning, Information };

// text and caption are GBK bytes.
using MessageSinkFn = std::function<void(const std::string& text, const std::string& caption, MessageIcon icon)>;

// MessageBox: shows one message through the current sink.
__attribute__((visibility("default"))) void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon);
// Replaces the sink (an empty function restores the standard-error sink); returns the old one.
__attribute__((visibility("default"))) MessageSinkFn SetMessageSink(MessageSinkFn sink);

}  // namespace formula
