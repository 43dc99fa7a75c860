// The start-up password: how it is stored and the check of the dialog shown before the relay
// starts its threads.
#pragma once
#include <string>
#include <string_view>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

// "Cipher" of section "CTALOCAL" for a start-up password: the password enciphered with itself;
// empty for no password.
std::string StoredStartupCipher(std::string_view password);
// True when typed deciphers storedCipher to itself. A malformed stored text matches nothing.
// An empty storedCipher means no password: only the empty entry matches.
bool StartupPasswordMatches(std::string_view storedCipher, std::string_view typed);

// The dialog's logic, without the dialog. Feed it each entry; it counts wrong ones.
class StartupPasswordCheck {
 public:
  enum Outcome {
    kAccepted,  // right password: the relay may start; key() is now the password
    kRetry,     // empty or wrong entry: show message() and ask again
    kExit,      // third wrong entry or cancel: show message() (if any) and end the program
  };

  explicit StartupPasswordCheck(std::string storedCipher) : stored_(std::move(storedCipher)) {}

  // Whether the dialog is needed at all ("Cipher" not empty).
  bool required() const { return !stored_.empty(); }
  // One press of "确定" with the typed text. An empty entry does not count as wrong.
  Outcome Submit(std::string_view typed);
  // "取消": always ends the program, without a message.
  Outcome Cancel();

  // GBK text to show after the last Submit (empty after kAccepted and Cancel).
  const std::string& message() const { return message_; }
  int wrongEntries() const { return wrong_; }
  // Key for the account passwords once accepted (or when no password is required).
  std::string key() const;

  static constexpr int kMaxWrong = 3;

 private:
  std::string stored_;
  std::string accepted_;
  std::string message_;
  int wrong_ = 0;
  bool done_ = false;    // accepted or ended: later entries change nothing
  bool exited_ = false;
};

}  // namespace kx::relay
