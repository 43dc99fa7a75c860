// OrderRelay: relays a trading client to its accounts. Runs without a display, configured by
// "CTAinfo.ini" beside the program; stops on SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/Library.h"
#include "platform/Sync.h"
#include "relay/OrderRelayCore.h"

namespace {
platform::Event g_stop(true, false);
void OnSignal(int) { g_stop.Set(); }
}  // namespace

int main(int argc, char** argv) {
  std::string dir = platform::ProgramDir();
  // "--dir FOLDER" runs a relay installed elsewhere (the folder holding CTAinfo.ini and CTALog).
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--dir") == 0) dir = platform::ResolvePath(argv[i + 1], ".") + "/";
  kx::relay::RelayOptions opts;
  opts.programDir = dir;
  const std::string ini = platform::ResolvePath(dir, "CTAinfo.ini");
  int port = platform::GetProfileInt(ini, "CTALOCAL", "Port", 8507);
  opts.port = static_cast<uint16_t>(port > 0 && port < 65536 ? port : 8507);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  kx::relay::OrderRelayCore relay(opts);
  if (!relay.Start()) {
    std::fprintf(stderr, "OrderRelay: cannot listen on port %d\n", opts.port);
    relay.Stop();
    return 1;
  }
  std::printf("OrderRelay listening on port %u\n", relay.port());
  std::fflush(stdout);
  while (!g_stop.Wait(1000)) {}
  relay.Stop();
  std::printf("OrderRelay stopped\n%s", platform::GbkToUtf8(relay.StatusText()).c_str());
  return 0;
}
