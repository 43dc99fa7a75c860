// Helpers shared by the cipher tests: hex literals and OpenSSL as the independent reference.
#pragma once
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::cipher::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  // Reads two digits at a time and drops an odd trailing digit. std::stoi stops at the first
  // non-hex char and throws only if a pair has no hex digit at all.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  // Keeps the low byte of each 32-bit draw.
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Mode 0 ECB, 1 CBC, 2 CFB with 128-bit feedback, as OpenSSL names them; no padding.
inline const EVP_CIPHER* OpenSslAes(int keyBytes, int mode) {
  static const EVP_CIPHER* const table[3][3] = {
      {EVP_aes_128_ecb(), EVP_aes_128_cbc(), EVP_aes_128_cfb128()},
      {EVP_aes_192_ecb(), EVP_aes_192_cbc(), EVP_aes_192_cfb128()},
      {EVP_aes_256_ecb(), EVP_aes_256_cbc(), EVP_aes_256_cfb128()}};
  // 16, 24 and 32-byte keys map to rows 0, 1 and 2; mode picks the column.
  return table[keyBytes / 8 - 2][mode];
}

inline Bytes OpenSslCrypt(int mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // 32 spare bytes leave room for anything Final might add.
  Bytes out(data.size() + 32);
  int n1 = 0, n2 = 0;
  // ECB takes no IV.
  bool ok = EVP_CipherInit_ex(ctx, OpenSslAes(static_cast<int>(key.size()), mode), nullptr, key.data(),
                              mode == 0 ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  // The context is freed before any throw.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL reference failed");
  // Trims to the bytes Update and Final produced.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace kx::cipher::testing
