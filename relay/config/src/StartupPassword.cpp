/*
 * Checks the startup password that guards the relay and supplies the key for stored account
 * passwords. The stored value is the password enciphered with itself, so a typed password matches
 * when deciphering with it gives it back. StartupPasswordCheck counts wrong entries and ends in
 * either accept or exit. RunStartupGate feeds it entries from a caller's source and shows its
 * messages.
 */
#include "relay/config/StartupPassword.h"

#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"

namespace kx::relay {

std::string StoredStartupCipher(std::string_view password) { return Encipher(password, password); }

bool StartupPasswordMatches(std::string_view storedCipher, std::string_view typed) {
  // With no stored cipher no password is set, so only an empty entry matches.
  if (storedCipher.empty()) return typed.empty();
  if (typed.empty()) return false;
  std::string plain;
  // A wrong key either fails to decipher or deciphers to other text; both count as a mismatch.
  if (!Decipher(storedCipher, typed, &plain).ok()) return false;
  return plain == typed;
}

StartupPasswordCheck::Outcome StartupPasswordCheck::Submit(std::string_view typed) {
  // Once finished, further submissions only repeat the final outcome.
  if (done_) {
    message_.clear();
    return exited_ ? kExit : kAccepted;
  }
  if (typed.empty()) {
    message_ = config_text::kPasswordEmpty;
    return kRetry;
  }
  if (StartupPasswordMatches(stored_, typed)) {
    accepted_ = std::string(typed);
    message_.clear();
    done_ = true;
    return kAccepted;
  }
  // Only non-empty wrong entries count toward kMaxWrong; the last one ends the check with exit.
  if (++wrong_ >= kMaxWrong) {
    message_ = config_text::kPasswordThirdWrong;
    done_ = exited_ = true;
    return kExit;
  }
  message_ = config_text::kPasswordWrong;
  return kRetry;
}

StartupPasswordCheck::Outcome StartupPasswordCheck::Cancel() {
  message_.clear();
  done_ = exited_ = true;
  return kExit;
}

std::string StartupPasswordCheck::key() const {
  // Without a startup password the built-in key is used; otherwise the accepted password is the
  // key, which stays empty until Submit accepts.
  if (!required()) return kRelayBuiltInKey;
  return accepted_;
}

StartupPasswordCheck::Outcome RunStartupGate(StartupPasswordCheck& check,
                                             const std::function<std::optional<std::string>()>& next,
                                             const std::function<void(const std::string&)>& show) {
  if (!check.required()) return StartupPasswordCheck::kAccepted;
  // kMaxGateEntries bounds the loop as well, so a source that keeps giving empty entries cannot
  // loop forever.
  for (int i = 0; i < kMaxGateEntries; ++i) {
    std::optional<std::string> typed = next();
    // An empty optional from next ends the gate as a cancel.
    if (!typed) return check.Cancel();
    StartupPasswordCheck::Outcome o = check.Submit(*typed);
    if (!check.message().empty()) show(check.message());
    if (o != StartupPasswordCheck::kRetry) return o;
  }
  // Running out of entries ends the same way as cancelling.
  return check.Cancel();
}

}  // namespace kx::relay
