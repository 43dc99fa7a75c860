// The relay without a display: the start-up password from the terminal (without echo) or a
// descriptor, the one-second status timer, and an orderly stop on SIGINT/SIGTERM.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include "RelayProgram.h"
#include "ServiceHooks.h"
#include "platform/Encoding.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "relay/config/RelayConfigTexts.h"

namespace kx::relay::program {

namespace {
void Say(FILE* to, const std::string& gbk) {
  std::fprintf(to, "OrderRelay: %s\n", platform::GbkToUtf8(gbk).c_str());
  std::fflush(to);
}
}  // namespace

int RunHeadless(RelayApp& app, platform::SingleInstance& instance, const ProgramArgs& args) {
  // The handler only writes a byte to a pipe; this thread does the stopping.
  platform::StopSignals stop;
  if (!stop.Install({SIGINT, SIGTERM})) {
    std::fprintf(stderr, "OrderRelay: cannot catch SIGINT/SIGTERM\n");
    return kExitFailed;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Without a window there is nothing to bring forward; say that someone asked.
  instance.Listen([] { Say(stdout, "another start asked for the window; running without one"); });

  ConfigResult r = app.Load();
  size_t said = 0;
  auto sayNew = [&] {
    const std::vector<std::string> all = app.startupMessages();
    for (; said < all.size(); ++said) Say(stdout, all[said]);
  };
  sayNew();
  if (!r.ok()) return kExitFailed;

  StartupPasswordCheck& gate = app.startupCheck();
  if (gate.required()) {
    const int fd = args.passwordFd >= 0 ? args.passwordFd : STDIN_FILENO;
    const bool terminal = args.passwordFd < 0 && isatty(STDIN_FILENO);
    if (args.passwordFd < 0 && !terminal) {
      std::fprintf(stderr, "OrderRelay: a start-up password is set; give it on the terminal or with --password-fd\n");
      return kExitRefused;
    }
    const std::string prompt = terminal ? platform::GbkToUtf8(config_text::kStartupPrompt) + ": " : std::string();
    auto next = [&]() -> std::optional<std::string> {
      std::fflush(stdout);  // the prompt is written past stdio, after what is buffered
      std::string line;
      // SIGINT/SIGTERM while waiting for it ends the program like "取消".
      if (!platform::ReadLineQuietly(fd, &line, prompt, stop.fd())) return std::nullopt;
      return platform::Utf8ToGbk(line);  // typed as UTF-8; the relay keeps GBK
    };
    if (RunStartupGate(gate, next, [](const std::string& m) { Say(stderr, m); }) != StartupPasswordCheck::kAccepted)
      return kExitRefused;
  }

  r = app.Start();
  sayNew();
  if (!r.ok()) {
    Say(stderr, r.text);
    return kExitFailed;
  }
  const std::string warning = app.passwordWarning();
  if (!warning.empty()) Say(stdout, warning);
  std::printf("OrderRelay listening on port %u\n", app.port());
  std::fflush(stdout);
  ServiceHooks hooks;
  hooks.Started(app, args.dir);
  // The window's one-second timer: status refresh and company codes written back.
  while (stop.Wait(kStatusRefreshMs) == 0) hooks.Tick(app);
  hooks.Stopping();
  instance.StopListening();
  app.Stop();
  hooks.Stopped();
  std::printf("OrderRelay stopped\n");
  // The pools as they were left, as the window's status lines show them.
  if (RelayContext* c = app.context())
    for (const std::string& line : MemoryStatusLines(*c)) std::printf("%s\n", platform::GbkToUtf8(line).c_str());
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace kx::relay::program
