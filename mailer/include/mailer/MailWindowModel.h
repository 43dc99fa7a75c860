// What the mailer's window shows, without any window: the texts in UTF-8 for the screen (they
// are kept as GBK bytes like every other text of the program) and the layout rules.
#pragma once
#include <cstdint>
#include <string>

namespace kx::mailer {

struct MailWindowModel {
  // The dialog's title before it opens: "异常提示".
  static std::string DialogTitle();
  // The title once the work has started: "异常发送中，请勿关闭_<seconds since 1970>".
  static std::string BusyTitle(int64_t epochSeconds);
  static std::string Prompt();
  static std::string CancelText();
  static std::string FontName();
  static constexpr int kFontPoints = 9;
};

}  // namespace kx::mailer
