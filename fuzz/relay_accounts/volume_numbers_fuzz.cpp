// Numbers and contract codes of the maximum-volume answer: the input is read as a wire number
// and as a contract code, and its bytes as the seven inputs of the computation. Nothing may
// crash, and every result must be a volume the answer can carry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "relay/accounts/MaxVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::relay;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double v = 0;
  if (ParseNumber(text, &v) && !(v == v)) std::abort();  // a parsed number is never NaN
  if (ProductOf(text).size() > text.size()) std::abort();
  double x[6] = {};
  int32_t n = 0;
  if (size >= sizeof x + sizeof n) {
    std::memcpy(x, data, sizeof x);
    std::memcpy(&n, data + sizeof x, sizeof n);
    const int32_t lots = MaxVolumeOf(x[0], n, x[1], x[2], x[3], x[4], x[5]);
    if (lots < 0) std::abort();
  }
  return 0;
}
