// Broker authorisation file images from arbitrary bytes; the first byte picks the A or B layout.
#include <cstdint>
#include <string_view>

#include "relay/config/BrokerAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kx::relay::BrokerAuthList l;
  l.Parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 1);
  for (const auto& e : l.entries()) {
    if (e.text.size() > 48) __builtin_trap();
    (void)l.Find(e.companyCode);
  }
  return 0;
}
