// Arbitrary sizes, modes and data: the first three bytes pick key length, block size and
// mode (any value, so misuse is exercised too), the next bytes are the key and the chain,
// the rest the data. Whatever is accepted must decrypt back, in place as well, and for
// 16-byte blocks the processor path must equal the table rounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/BlockCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::cipher;
  if (size < 3) return 0;
  const int keyLength = data[0] % 40, blockSize = data[1] % 40, mode = data[2] % 4;
  data += 3;
  size -= 3;
  if (size < 64) return 0;
  const uint8_t* key = data;
  const uint8_t* chain = data + 32;
  const std::vector<uint8_t> plain(data + 64, data + size);

  CBlockCipher fast, table, dec;
  table.UseFastPath(false);
  const int rc = fast.MakeKey(key, chain, keyLength, blockSize);
  if (table.MakeKey(key, chain, keyLength, blockSize) != rc || dec.MakeKey(key, chain, keyLength, blockSize) != rc)
    std::abort();
  if (rc != kCipherOk) {
    if (rc != kEmptyKey && rc != kBadKeyLength && rc != kBadBlockLength) std::abort();
    return 0;
  }
  std::vector<uint8_t> a(plain.size() + 1), b(plain.size() + 1);
  const int na = fast.Encrypt(plain.data(), a.data(), plain.size(), mode);
  const int nb = table.Encrypt(plain.data(), b.data(), plain.size(), mode);
  if (na != nb) std::abort();
  const bool ok = !plain.empty() && plain.size() % static_cast<size_t>(blockSize) == 0 && mode < 3;
  if (!ok) {
    if (na >= 0) std::abort();
    return 0;
  }
  if (na != static_cast<int>(plain.size() / static_cast<size_t>(blockSize))) std::abort();
  if (std::memcmp(a.data(), b.data(), plain.size()) != 0) std::abort();
  // In place, with the chain of a fresh object.
  if (dec.Decrypt(a.data(), a.data(), plain.size(), mode) != na) std::abort();
  if (std::memcmp(a.data(), plain.data(), plain.size()) != 0) std::abort();
  return 0;
}
