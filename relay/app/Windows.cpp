// The relay with its windows: the start-up password dialog, then the main window over the
// running relay. The window only observes the relay and edits through it.
// Before Qt: Qt's keyword macros would rewrite a parameter named "signals" in it.
#include "platform/StopSignals.h"

#include <QApplication>
#include <csignal>

#include "RelayProgram.h"
#include "relay/ui/Prompter.h"
#include "relay/ui/RelayWindows.h"

// Qt hands work to its own pool threads and synchronises them with futexes the race checker
// cannot see (Qt is not built with it); those hand-offs are not races of the relay's. Read only
// by a build with the race checker.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace kx::relay::program {

int RunWithWindows(RelayApp& app, platform::SingleInstance& instance, const ProgramArgs&, int argc, char** argv) {
  platform::StopSignals stop;
  const bool caught = stop.Install({SIGINT, SIGTERM});
  std::signal(SIGPIPE, SIG_IGN);
  QApplication qt(argc, argv);
  ui::MessageBoxPrompter prompter;

  ConfigResult r = app.Load();
  if (!r.ok()) {
    prompter.Inform(nullptr, r.text);
    return kExitFailed;
  }
  ui::RelayWindowsOptions opts;
  opts.version = app.version();
  opts.prompter = &prompter;
  // A second start reaches the window only while it exists.
  opts.setRaiseHandler = [&instance](std::function<void()> raise) {
    if (raise)
      instance.Listen(std::move(raise));
    else
      instance.StopListening();
  };
  // SIGINT/SIGTERM end the program as "退出多账号下单" does, without the question.
  if (caught) opts.stopRequested = [&stop] { return stop.Wait(0) != 0; };
  switch (ui::RunRelayWindows(app, opts)) {
    case ui::WindowsOutcome::kExited:
      return kExitOk;
    case ui::WindowsOutcome::kRefused:
      return kExitRefused;
    case ui::WindowsOutcome::kStartFailed:
      break;
  }
  return kExitFailed;
}

}  // namespace kx::relay::program
