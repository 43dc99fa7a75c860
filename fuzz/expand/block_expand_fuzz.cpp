// Any bytes as a token block, compared with the plain ring model (result and output) at a
// capacity chosen by the first byte; and the same bytes encoded must expand back exactly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/BlockExpand.h"
#include "support/ExpandEncoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::channel;
  const std::vector<uint8_t> in(data, data + size);
  const size_t capacity = size > 0 && data[0] < 16 ? data[0] : 70000;
  std::vector<uint8_t> out(capacity + 1, 0xEE);
  const int rc = BlockExpand(out.data(), capacity, in.empty() ? nullptr : in.data(), in.size());
  if (out[capacity] != 0xEE) std::abort();
  const testing::RingResult want = testing::RingModelExpand(in, capacity);
  if (rc != want.result) std::abort();
  if (rc > 0 && std::memcmp(out.data(), want.output.data(), static_cast<size_t>(rc)) != 0) std::abort();

  const std::vector<uint8_t> encoded =
      testing::BlockEncode(in, {.writeEnd = size % 2 == 0, .spareBytes = size % 3 == 0, .seed = static_cast<uint32_t>(size)});
  std::vector<uint8_t> back(size + 2);
  const int n = BlockExpand(back.data(), back.size(), encoded.data(), encoded.size());
  if (n != static_cast<int>(size) || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
