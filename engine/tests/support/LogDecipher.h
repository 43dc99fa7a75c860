// Reads an engine day log back with OpenSSL: AES-128-ECB with the engine key, no padding; each
// line's block ends in CR LF and is zero-padded before it.
#pragma once
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kx::engine::testing {

inline bool OpenSslEcb(const std::string& in, std::string* out, bool encrypt) {
  static const unsigned char kKey[] = "QOPZMTVCXNABYDGF";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  out->assign(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out->data()), &n1,
                             reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out->data()) + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  out->resize(ok ? static_cast<size_t>(n1 + n2) : 0);
  return ok;
}

// The plain lines of a log file (zero bytes and the closing CR LF of each block removed);
// false when the file is missing or not whole blocks.
inline bool DecipherLog(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (raw.size() % 16 != 0) return false;
  std::string plain;
  if (!OpenSslEcb(raw, &plain, false)) return false;
  // Each line is text, zero bytes, CR LF; a line's text never holds a zero byte.
  lines->clear();
  std::string cur;
  for (size_t i = 0; i < plain.size(); i += 16) {
    const std::string block = plain.substr(i, 16);
    cur += block;
    if (block[14] == '\r' && block[15] == '\n') {
      cur.resize(cur.size() - 2);
      const size_t z = cur.find('\0');
      if (z != std::string::npos) {
        for (size_t k = z; k < cur.size(); ++k)
          if (cur[k] != '\0') return false;
        cur.resize(z);
      }
      lines->push_back(cur);
      cur.clear();
    }
  }
  return cur.empty();
}

}  // namespace kx::engine::testing
