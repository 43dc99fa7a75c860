// "NewMsgTag.dat" from arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "relay/config/MsgTypeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::relay::MsgTypeTable t;
  t.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Samples every 97th type from first to last; any type the table defines must keep its field
  // list and name within the table's limits.
  for (int type = kx::relay::kFirstMsgType; type <= kx::relay::kLastMsgType; type += 97) {
    const auto* d = t.Find(type);
    if (d && (d->fields.size() > kx::relay::kMaxMsgFields || d->name.size() > kx::relay::kMsgNameMax)) __builtin_trap();
  }
  return 0;
}
