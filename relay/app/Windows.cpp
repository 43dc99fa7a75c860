// The relay with its windows: the start-up password dialog, then the main window over the
// running relay. The window only observes the relay and edits through it.
// Before Qt: Qt's keyword macros would rewrite a parameter named "signals" in it.
#include "platform/StopSignals.h"

#include <QApplication>
#include <QTimer>
#include <csignal>

#include "RelayProgram.h"
#include "relay/config/ServerSelection.h"
#include "relay/model/ModelTexts.h"
#include "relay/ui/MainWindowModel.h"
#include "relay/ui/Prompter.h"
#include "relay/ui/TFrm_Login.h"
#include "relay/ui/TFrm_Main.h"
#include "relay/ui/TFrm_Select.h"

// Qt hands work to its own pool threads and synchronises them with futexes the race checker
// cannot see (Qt is not built with it); those hand-offs are not races of the relay's. Read only
// by a build with the race checker.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace kx::relay::program {

namespace {

// The window's editor and settings over the relay's one configuration store.
class AppEditing final : public ui::AccountEditing {
 public:
  explicit AppEditing(RelayApp& app) : app_(app) {}
  ConfigResult CheckAdd(const AccountDraft& d) override { return app_.CheckAdd(d); }
  ConfigResult Add(const AccountDraft& d) override { return app_.Add(d); }
  ConfigResult CheckModify(int i, const AccountDraft& d) override { return app_.CheckModify(i, d); }
  ConfigResult Modify(int i, const AccountDraft& d) override { return app_.Modify(i, d); }
  ConfigResult CheckDelete(int i) override { return app_.CheckDelete(i); }
  ConfigResult Delete(int i) override { return app_.Delete(i); }
  ConfigResult SaveStartupPassword(const std::string& o, const std::string& n, const std::string& a) override {
    return app_.SaveStartupPassword(o, n, a);
  }
  ConfigResult SetCipherSave(bool on) override { return app_.SetCipherSave(on); }
  std::optional<AccountConfig> Account(int index) const override {
    RelayConfig cfg = app_.config();
    if (index < 0 || static_cast<size_t>(index) >= cfg.accounts.size()) return std::nullopt;
    return cfg.accounts[static_cast<size_t>(index)];
  }
  bool CipherSave() const override { return app_.config().cipherSave; }
  bool HasStartupPassword() const override { return app_.config().hasStartupPassword(); }
  std::string Warning() const override { return app_.passwordWarning(); }

 private:
  RelayApp& app_;
};

ui::StatusView ToView(const RelayStatus& s) {
  ui::StatusView v;
  for (const AccountRow& r : s.accounts) v.accounts.emplace_back(r.cells.begin(), r.cells.end());
  v.memoryLines.assign(s.memoryLines.begin(), s.memoryLines.end());
  for (const ThreadRow& t : s.threads) v.threads.push_back({t.name, t.state, t.work, t.sinceLastPassMs});
  v.connectionEvents = s.connectionEvents;
  v.clientMessages = s.clientMessages;
  return v;
}

}  // namespace

int RunWithWindows(RelayApp& app, platform::SingleInstance& instance, const ProgramArgs&, int argc, char** argv) {
  platform::StopSignals stop;
  const bool caught = stop.Install({SIGINT, SIGTERM});
  std::signal(SIGPIPE, SIG_IGN);
  QApplication qt(argc, argv);
  QApplication::setApplicationName(ui::Shown(model_text::kAppTitle));
  ui::MessageBoxPrompter prompter;

  ConfigResult r = app.Load();
  if (!r.ok()) {
    prompter.Inform(nullptr, r.text);
    return kExitFailed;
  }
  ServerSelection selection(app.programDir());
  ui::TFrm_Select select(selection);
  // The main window stays hidden until the start-up password is settled.
  if (!ui::AskStartupPassword(app.startupCheck(), prompter)) return kExitRefused;
  r = app.Start();
  if (!r.ok()) {
    prompter.Inform(nullptr, r.text);
    return kExitFailed;
  }
  AppEditing editing(app);
  ui::TFrm_Main window(editing, [&app] { return ToView(app.Status()); }, prompter, &select, app.version());
  // exit, not quit: quit first asks the windows to close, and closing the main window only
  // minimises it.
  window.SetExitHandler([&] {
    app.Stop();
    QApplication::exit(0);
  });
  instance.Listen([&window] { window.RequestBringForward(); });
  // SIGINT/SIGTERM end the program as "退出多账号下单" does, without the question.
  QTimer signalCheck;
  if (caught) {
    QObject::connect(&signalCheck, &QTimer::timeout, [&] {
      if (stop.Wait(0) != 0) {
        app.Stop();
        QApplication::exit(0);
      }
    });
    signalCheck.start(200);
  }
  window.show();
  window.StartTimer(static_cast<int>(kStatusRefreshMs));
  const int rc = QApplication::exec();
  instance.StopListening();  // before the window it reaches goes away
  app.Stop();
  return rc == 0 ? kExitOk : kExitFailed;
}

}  // namespace kx::relay::program
