#include "relay/ui/RelayWindows.h"

#include <QApplication>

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

int RunRelayWindows(RelayApp& app, const RelayWindowsOptions& opts) {
  QApplication::setApplicationName(Shown(ui_text::kAppTitle));
  MessageBoxPrompter boxes;
  Prompter& prompter = opts.prompter ? *opts.prompter : boxes;
  // The main window stays hidden, and no relay thread runs, until the password is settled.
  if (!AskStartupPassword(app.startupCheck(), prompter)) return 1;
  const ConfigResult started = app.Start();
  if (!started.ok()) {
    prompter.Inform(nullptr, started.text);
    return 1;
  }
  ServerSelection selection(app.programDir());
  TFrm_Select select(selection);
  RelayAppEditing editing(app);
  TFrm_Main window(editing, [&app] { return app.Status(); }, prompter, &select, opts.version);
  int code = 0;
  window.SetExitHandler([&] {
    // Threads first, then the link library, the log last once it is written out.
    app.Stop();
    QApplication::exit(code);
  });
  if (opts.setRaiseHandler) opts.setRaiseHandler([&window] { window.RequestBringForward(); });
  window.show();
  window.StartTimer(static_cast<int>(kStatusRefreshMs));
  const int rc = QApplication::exec();
  if (opts.setRaiseHandler) opts.setRaiseHandler({});
  app.Stop();
  return rc;
}

}  // namespace kx::relay::ui
