// The small cipher that protects passwords stored in "CTAinfo.ini".
//
// Enciphered text is lowercase hexadecimal, two digits per byte: a random starting byte s,
// then for every plain byte c, with key bytes k taken cyclically, s := ((s + c) mod 255) XOR k.
// It hides passwords from a casual look at the file; it is not strong encryption.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

// Key used when a caller passes an empty key.
inline constexpr char kTomDefaultKey[] = "KxRelay#Tom";
// Key of the relay when no start-up password is set.
inline constexpr char kRelayBuiltInKey[] = "530174";

// Enciphers plain with key (empty key: kTomDefaultKey) starting from byte s. Empty plain gives
// an empty text. Deterministic; meant for tests and for callers that bring their own randomness.
std::string EncipherWithStart(std::string_view plain, std::string_view key, uint8_t s);
// As above with a random starting byte, so the same password enciphers differently each time.
std::string Encipher(std::string_view plain, std::string_view key);
// Deciphers text with key into *plain. Upper- or lowercase digits are accepted; a trailing odd
// digit is ignored; empty text gives an empty password. kConfigBadCipherText (and *plain
// cleared) when a pair is not hexadecimal or a deciphered byte is NUL, which no password holds.
ConfigResult Decipher(std::string_view text, std::string_view key, std::string* plain);

// The component as the relay's windows use it: set Input, Key and Action, call Execute, read
// Output. Execute returns false (Output empty) when deciphering malformed text.
class TTomEncryption {
 public:
  enum Action { kEncipher = 0, kDecipher = 1 };
  std::string Input;
  std::string Key;
  int action = kEncipher;
  std::string Output;
  bool Execute();
};

}  // namespace kx::relay
