// OrderRelay: relays a trading client to its accounts. Runs without a display, configured by
// "CTAinfo.ini" beside the program (or in the folder given with --dir); stops on SIGINT/SIGTERM.
// A start-up password is read from the terminal without echo.
// Start order: message-type table, configuration and start-up password, pools, threads.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "relay/OrderRelayCore.h"
#include "relay/accounts/AccountRelay.h"
#include "relay/config/BrokerAuth.h"
#include "relay/config/MsgTypeTable.h"
#include "relay/config/RelayConfig.h"

namespace {

void Report(const char* what, const kx::relay::ConfigResult& r) {
  if (!r.text.empty()) std::printf("OrderRelay: %s: %s\n", what, platform::GbkToUtf8(r.text).c_str());
}
}  // namespace

int main(int argc, char** argv) {
  std::string dir = platform::ProgramDir();
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--dir") == 0) dir = platform::ResolvePath(argv[i + 1], ".") + "/";

  kx::relay::MsgTypeTable types;
  Report("message types", types.LoadFromFolder(dir));
  kx::relay::RelayConfig cfg;
  kx::relay::RelayConfigFile file = kx::relay::RelayConfigFile::InFolder(dir);
  kx::relay::ConfigResult r = file.LoadSettings(&cfg);
  if (!r.ok()) {
    Report("CTAinfo.ini", r);
    return 1;
  }
  std::string password;
  if (cfg.hasStartupPassword()) {
    // Without a window the start-up password comes from the terminal; without one we cannot start.
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "OrderRelay: a start-up password is set; start it from a terminal\n");
      return 1;
    }
    std::printf("start-up password: ");
    std::fflush(stdout);
    platform::ReadLineQuietly(STDIN_FILENO, &password);
  }
  r = kx::relay::LoadRelayConfig(dir, password, &cfg);
  if (!r.ok()) {
    Report("CTAinfo.ini", r);
    return 1;
  }
  for (const std::string& w : cfg.warnings) std::printf("OrderRelay: CTAinfo.ini: %s\n", w.c_str());
  kx::relay::BrokerAuthList auth;
  Report("broker authorisation", auth.LoadFromFolder(dir));
  std::printf("OrderRelay: %zu message types, %zu account(s)\n", types.size(), cfg.accounts.size());
  for (const auto& a : cfg.accounts)
    std::printf("OrderRelay:   %s at %s:%d  %s\n", a.account.c_str(), a.address.c_str(), a.port,
                platform::GbkToUtf8(a.remark).c_str());

  // The link library beside the program; without it the relay cannot reach any account.
  kx::relay::TLinkBinding binding;
  std::string linkError;
  if (!binding.Load(platform::ProgramDir(), &linkError)) {
    std::fprintf(stderr, "OrderRelay: cannot use the link library: %s\n", linkError.c_str());
    return 1;
  }

  kx::relay::RelayOptions opts;
  opts.programDir = dir;
  opts.port = static_cast<uint16_t>(cfg.port > 0 && cfg.port < 65536 ? cfg.port : 8507);
  // The handler only writes a byte to a pipe; this thread does the stopping.
  platform::StopSignals stop;
  if (!stop.Install({SIGINT, SIGTERM})) {
    std::fprintf(stderr, "OrderRelay: cannot catch SIGINT/SIGTERM\n");
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  kx::relay::OrderRelayCore relay(opts);
  kx::relay::AccountRelay accounts(binding.api(), relay.context(), platform::SystemClock::Instance(), cfg, types, auth, dir);
  accounts.Start();
  if (!relay.Start(&accounts)) {
    std::fprintf(stderr, "OrderRelay: cannot listen on port %d\n", opts.port);
    relay.Stop();
    return 1;
  }
  std::printf("OrderRelay listening on port %u\n", relay.port());
  std::fflush(stdout);
  while (stop.Wait(1000) == 0) {}
  relay.Stop();
  accounts.Stop();
  std::printf("OrderRelay stopped\n%s", platform::GbkToUtf8(relay.StatusText()).c_str());
  return 0;
}
