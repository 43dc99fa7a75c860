/*
 * Enciphers passwords as hexadecimal text: two digits for a start byte, then two per password
 * byte. Each byte is chained to the one before through the key. Encipher picks the start byte at
 * random, so one password gives different texts. Decipher undoes the chain and refuses text that
 * the forward step cannot produce. TTomEncryption runs either direction on its Input, Key and
 * Output.
 */
#include "relay/config/PasswordCipher.h"

#include <random>

namespace kx::relay {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PutHex(std::string& out, unsigned v) {
  static const char kDigits[] = "0123456789abcdef";
  out += kDigits[(v >> 4) & 0xF];
  out += kDigits[v & 0xF];
}

// An empty key is replaced by kTomDefaultKey in both directions, so enciphering and deciphering
// agree.
std::string_view EffectiveKey(std::string_view key) { return key.empty() ? std::string_view(kTomDefaultKey) : key; }

}  // namespace

std::string EncipherWithStart(std::string_view plain, std::string_view key, uint8_t s) {
  std::string out;
  if (plain.empty()) return out;
  key = EffectiveKey(key);
  out.reserve(2 + 2 * plain.size());
  unsigned state = s;
  PutHex(out, state);
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned c = static_cast<uint8_t>(plain[i]);
    unsigned k = static_cast<uint8_t>(key[i % key.size()]);
    // Example: with start 16, plain byte 'a' (97) and key byte 32, (16+97)%255 is 113 and 113^32
    // is 81, written "51".
    state = ((state + c) % 255) ^ k;
    PutHex(out, state);
  }
  return out;
}

std::string Encipher(std::string_view plain, std::string_view key) {
  // One generator per thread, seeded once from random_device.
  thread_local std::mt19937 rng{std::random_device{}()};
  return EncipherWithStart(plain, key, static_cast<uint8_t>(rng() & 0xFF));
}

ConfigResult Decipher(std::string_view text, std::string_view key, std::string* plain) {
  plain->clear();
  // Text shorter than one pair holds no password and deciphers to empty.
  if (text.size() < 2) return ConfigResult::Ok();
  key = EffectiveKey(key);
  auto pair = [&](size_t at) {
    int hi = Hex(text[at]), lo = Hex(text[at + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
  };
  int s = pair(0);
  if (s < 0) return ConfigResult::Fail(kConfigBadCipherText, "enciphered text is not hexadecimal");
  std::string out;
  for (size_t at = 2, i = 0; at + 1 < text.size(); at += 2, ++i) {
    int x = pair(at);
    if (x < 0) return ConfigResult::Fail(kConfigBadCipherText, "enciphered text is not hexadecimal");
    int d = x ^ static_cast<uint8_t>(key[i % key.size()]);
    // Reverses the sum modulo 255. In the example, 81^32 is 113 and 113-16 gives 97; with s 200
    // and d 45 the wrap gives 45-200+255 = 100.
    int c = s < d ? d - s : d - s + 255;
    // d above 254 cannot come from the forward step; treat it like any other impossible byte.
    if (c <= 0 || c > 255 || d > 254)
      return ConfigResult::Fail(kConfigBadCipherText, "enciphered text does not decipher to a password");
    out += static_cast<char>(c);
    // The next byte was chained from this enciphered byte, not from the plain one.
    s = x;
  }
  *plain = std::move(out);
  return ConfigResult::Ok();
}

bool TTomEncryption::Execute() {
  if (action == kEncipher) {
    Output = Encipher(Input, Key);
    return true;
  }
  return Decipher(Input, Key, &Output).ok();
}

}  // namespace kx::relay
