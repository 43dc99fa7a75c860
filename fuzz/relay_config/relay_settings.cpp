// "CTAinfo.ini" contents from arbitrary bytes through both loading steps.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One file per process, named by its id, so fuzzing processes running side by side never share
  // it; each run rewrites it whole.
  static const std::string path = "/tmp/kx_fuzz_ctainfo_" + std::to_string(::getpid()) + ".ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  kx::relay::RelayConfigFile file(path);
  kx::relay::RelayConfig cfg;
  // Settings load first, then accounts are deciphered with the built-in key into the same config,
  // whose account count and text lengths must stay within their limits.
  file.LoadSettings(&cfg);
  file.LoadAccounts(kx::relay::kRelayBuiltInKey, &cfg);
  if (cfg.accounts.size() > static_cast<size_t>(kx::relay::kMaxAccounts)) __builtin_trap();
  for (const auto& a : cfg.accounts)
    if (a.account.size() > kx::relay::kAccountMax || a.password.size() > kx::relay::kPasswordMax) __builtin_trap();
  return 0;
}
