// The built-in server and accounts, and the optional settings file beside the program that
// replaces them ("MailSender.ini", absent in a normal install; see docs/mailer.md):
//
//   [Server]   Host=  Port=  ConnectTimeoutMs=  ReplyTimeoutMs=  DataTimeoutMs=
//   [Account1] User=  Password=  Address=
//   [Account2] User=  Password=  Address=
//
// Keys left out keep their built-in values. Lines are "Key=Value"; ";" and "#" start comment
// lines; section and key names match without regard to ASCII case.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "mailer/MailJob.h"

namespace kx::mailer {

inline constexpr const char* kSettingsFileName = "MailSender.ini";
// Larger settings files are refused whole rather than read in part.
inline constexpr size_t kMaxSettingsBytes = 65536;

struct MailSettings {
  MailServer server;
  std::array<MailAccount, 2> accounts;

  static MailSettings BuiltIn();
  // Applies the text of a settings file over *this. Returns false (and changes nothing) when a
  // line is neither blank, a comment, a "[section]" nor "key=value", or a number is out of range.
  bool Apply(std::string_view fileText, std::string* error = nullptr);
  // BuiltIn() with the file at path applied when it exists. A file that exists but is broken
  // leaves the built-in values and sets *error.
  static MailSettings Load(const std::string& path, std::string* error = nullptr);
};

}  // namespace kx::mailer
