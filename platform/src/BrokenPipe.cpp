/*
 * Ignores SIGPIPE once per process, so a write to a closed peer fails with an error instead of
 * ending the program.
 */
#include "platform/BrokenPipe.h"

#include <csignal>
#include <mutex>

namespace platform {

void IgnoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    // Only the default disposition is replaced; a handler or an ignore setting already in place is
    // kept as it is.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, nullptr);
    }
  });
}

}  // namespace platform
