// A build without the windows: only the headless mode exists.
#include <cstdio>

#include "RelayProgram.h"

namespace kx::relay::program {

int RunWithWindows(RelayApp&, platform::SingleInstance&, const ProgramArgs&, int, char**) {
  std::fprintf(stderr, "OrderRelay: built without windows; start it with --headless\n");
  return kExitUsage;
}

}  // namespace kx::relay::program
