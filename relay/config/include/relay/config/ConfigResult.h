// Result of a configuration operation: a code and, when a person must be told, the text to show.
#pragma once
#include <string>

namespace kx::relay {

enum ConfigCode : int {
  kConfigOk = 0,
  kConfigMissing = -1,        // the file does not exist
  kConfigUnreadable = -2,     // exists but cannot be read (folder, permission, too large)
  kConfigMalformed = -3,      // content is broken; text says how
  kConfigWriteFailed = -4,    // the file could not be replaced; the old one is kept
  kConfigRejected = -5,       // a check refused the request; text is the message for the user
  kConfigBadCipherText = -6,  // an enciphered text that is not pairs of hex digits
};

struct ConfigResult {
  int code = kConfigOk;
  // GBK text for the user (one of the texts in RelayConfigTexts.h) or, for failures no user
  // message exists for, a plain ASCII description for the log. Empty on plain success.
  std::string text;

  bool ok() const { return code >= 0; }
  static ConfigResult Ok(std::string t = {}) { return {kConfigOk, std::move(t)}; }
  static ConfigResult Fail(int c, std::string t) { return {c, std::move(t)}; }
};

}  // namespace kx::relay
