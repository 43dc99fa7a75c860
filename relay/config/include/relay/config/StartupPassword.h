// The start-up password: how it is stored and the check of the dialog shown before the relay
// starts its threads.
#pragma once
#include <functional>
#include <optional>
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

// The gate without a dialog (a start without a display): asks next() for entries until the
// check settles and passes each message to show(). next() returning nothing (input closed)
// counts as "取消". Empty entries do not count as wrong, yet an input that never stops giving
// them must not keep the relay waiting: after kMaxGateEntries entries in all the gate ends the
// program. A check that needs no password is accepted without asking.
inline constexpr int kMaxGateEntries = 10;
StartupPasswordCheck::Outcome RunStartupGate(StartupPasswordCheck& check,
                                             const std::function<std::optional<std::string>()>& next,
                                             const std::function<void(const std::string&)>& show);

}  // namespace kx::relay
