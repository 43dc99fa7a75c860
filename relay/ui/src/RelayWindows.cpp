#include "relay/ui/RelayWindows.h"

#include <QApplication>
#include <QTimer>

#include "relay/config/ServerSelection.h"
#include "relay/ui/TFrm_Login.h"
#include "relay/ui/TFrm_Main.h"
#include "relay/ui/TFrm_Select.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {

std::optional<AccountConfig> RelayAppEditing::Account(int index) const {
  const RelayConfig cfg = app_.config();
  if (index < 0 || static_cast<size_t>(index) >= cfg.accounts.size()) return std::nullopt;
  return cfg.accounts[static_cast<size_t>(index)];
}

WindowsOutcome RunRelayWindows(RelayApp& app, const RelayWindowsOptions& opts) {
  QApplication::setApplicationName(Shown(ui_text::kAppTitle));
  MessageBoxPrompter boxes;
  Prompter& prompter = opts.prompter ? *opts.prompter : boxes;
  ServerSelection selection(app.programDir());
  TFrm_Select select(selection);
  // The main window stays hidden, and no relay thread runs, until the password is settled.
  if (!AskStartupPassword(app.startupCheck(), prompter)) return WindowsOutcome::kRefused;
  const ConfigResult started = app.Start();
  if (!started.ok()) {
    prompter.Inform(nullptr, started.text);
    return WindowsOutcome::kStartFailed;
  }
  RelayAppEditing editing(app);
  TFrm_Main window(editing, [&app] { return app.Status(); }, prompter, &select, opts.version);
  auto stop = [&app] {
    // Threads first, then the link library, the log last once it is written out.
    app.Stop();
    // exit, not quit: quit first asks every window to close, and the main window refuses
    // (closing only minimises it), which would cancel the quit.
    QApplication::exit(0);
  };
  window.SetExitHandler(stop);
  QTimer stopCheck;
  if (opts.stopRequested) {
    QObject::connect(&stopCheck, &QTimer::timeout, [&] {
      if (opts.stopRequested()) stop();
    });
    stopCheck.start(200);
  }
  if (opts.setRaiseHandler) opts.setRaiseHandler([&window] { window.RequestBringForward(); });
  window.show();
  window.StartTimer(static_cast<int>(kStatusRefreshMs));
  QApplication::exec();
  // Before the window goes away: a second start must not reach it any more.
  if (opts.setRaiseHandler) opts.setRaiseHandler({});
  app.Stop();
  return WindowsOutcome::kExited;
}

}  // namespace kx::relay::ui
