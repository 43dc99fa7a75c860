// Trade-server list and server files from arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "relay/config/TradeServerList.h"

// Each run feeds the same bytes to every parser, then runs lookups over whatever they produced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  kx::relay::TradeServerDirectory d("/nonexistent/bin");
  d.ParseLists(in);
  // Looks up companies for every parsed province number.
  for (const auto& p : d.provinces()) (void)d.CompaniesOf(p.number);
  // Also searches with a name taken from the parsed data, beside the raw four-byte search below.
  if (!d.companies().empty()) (void)d.Search(d.companies()[0].shortName);
  (void)d.Search(in.substr(0, 4));
  (void)kx::relay::TradeServerDirectory::ParseServers(in, size ? data[0] : 0);
  return 0;
}
