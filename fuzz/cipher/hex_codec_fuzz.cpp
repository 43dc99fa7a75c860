// Any text through the hex decoder at every output room up to its length, and through the
// one-block hex helpers of the cipher.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/BlockCipher.h"
#include "cipher/HexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::cipher;
  const std::vector<char> text(data, data + size);
  const char* hex = text.empty() ? nullptr : text.data();
  for (size_t cap : {size_t{0}, size_t{1}, size / 4, size / 2, size / 2 + 1}) {
    std::vector<uint8_t> out(cap + 1, 0xEE);
    const int n = HexDecode(hex, size, out.data(), cap);
    if (n < 0 || static_cast<size_t>(n) > cap || static_cast<size_t>(n) > size / 2 || out[cap] != 0xEE) std::abort();
    // Re-encoding what was decoded gives text that decodes to the same bytes.
    std::vector<char> again(2 * static_cast<size_t>(n) + 1);
    if (HexEncode(out.data(), static_cast<size_t>(n), again.data(), again.size()) != 2 * n) std::abort();
    std::vector<uint8_t> round(static_cast<size_t>(n) + 1);
    if (HexDecode(again.data(), again.size() - 1, round.data(), static_cast<size_t>(n)) != n ||
        std::memcmp(round.data(), out.data(), static_cast<size_t>(n)) != 0) {
      std::abort();
    }
  }

  static const uint8_t key[16] = {'Q', 'O', 'P', 'Z', 'M', 'T', 'V', 'C', 'X', 'N', 'A', 'B', 'Y', 'D', 'G', 'F'};
  CBlockCipher cipher;
  if (cipher.MakeKey(key, nullptr, 16, 16) != kCipherOk) std::abort();
  uint8_t block[16];
  const int rc = cipher.HexToDecryptedBlock(hex, size, block);
  if (size == 32 ? rc != 16 : rc != kNotBlockMultiple) std::abort();
  if (size >= 16) {
    char digits[33];
    uint8_t back[16];
    if (cipher.EncryptBlockToHex(data, 16, digits, sizeof digits) != 32) std::abort();
    if (cipher.HexToDecryptedBlock(digits, 32, back) != 16 || std::memcmp(back, data, 16) != 0) std::abort();
  }
  return 0;
}
