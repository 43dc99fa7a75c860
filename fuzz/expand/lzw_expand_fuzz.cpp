// Any bytes as a "QMC15" stream (the magic is put in front when missing), expanded into the
// channel's capacity and into one just short of the result; and the same bytes encoded by the
// test encoder must expand back exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/LzwExpand.h"
#include "support/ExpandEncoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::channel;
  std::vector<uint8_t> in;
  if (size < 5 || std::memcmp(data, "QMC15", 5) != 0) in.assign({'Q', 'M', 'C', '1', '5'});
  in.insert(in.end(), data, data + size);

  std::vector<uint8_t> out(32768);
  size_t length = 0;
  const uint16_t rc = LzwExpand(in.data(), in.size(), out.data(), out.size(), &length);
  if (rc != kLzwOk && rc != kLzwOutputFull && rc != kLzwCorrupt) std::abort();
  if (length > out.size()) std::abort();
  if (rc == kLzwOk && length > 0) {
    // One byte less room must fail, exactly sized room must succeed with the same bytes.
    std::vector<uint8_t> exact(length), shorter(length - 1);
    size_t n = 0;
    if (LzwExpand(in.data(), in.size(), exact.data(), exact.size(), &n) != kLzwOk || n != length ||
        std::memcmp(exact.data(), out.data(), length) != 0) {
      std::abort();
    }
    if (LzwExpand(in.data(), in.size(), shorter.empty() ? nullptr : shorter.data(), shorter.size(), &n) !=
        kLzwOutputFull) {
      std::abort();
    }
  }

  const std::vector<uint8_t> plain(data, data + size);
  const std::vector<uint8_t> stream = testing::LzwEncode(plain, {.clearAt = static_cast<uint32_t>(259 + size % 600)});
  std::vector<uint8_t> back(size + 1);
  if (LzwExpand(stream.data(), stream.size(), back.data(), back.size(), &length) != kLzwOk || length != size ||
      (size != 0 && std::memcmp(back.data(), plain.data(), size) != 0)) {  // no memcmp of the empty input
    std::abort();
  }
  return 0;
}
