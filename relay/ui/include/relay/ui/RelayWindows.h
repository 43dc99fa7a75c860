// The windowed OrderRelay: the start-up password dialog, then the relay's start, then the main
// window and the selection dialog over the running RelayApp, until "退出多账号下单".
#pragma once
#include <functional>
#include <string>

#include "relay/model/RelayApp.h"
#include "relay/ui/Prompter.h"
#include "relay/ui/MainWindowModel.h"

namespace kx::relay::ui {

// AccountEditing over the running relay: its store is the one writer of "CTAinfo.ini".
class RelayAppEditing : public AccountEditing {
 public:
  explicit RelayAppEditing(RelayApp& app) : app_(app) {}
  ConfigResult CheckAdd(const AccountDraft& d) override { return app_.CheckAdd(d); }
  ConfigResult Add(const AccountDraft& d) override { return app_.Add(d); }
  ConfigResult CheckModify(int selected, const AccountDraft& d) override { return app_.CheckModify(selected, d); }
  ConfigResult Modify(int selected, const AccountDraft& d) override { return app_.Modify(selected, d); }
  ConfigResult CheckDelete(int selected) override { return app_.CheckDelete(selected); }
  ConfigResult Delete(int selected) override { return app_.Delete(selected); }
  ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                   const std::string& newAgain) override {
    return app_.SaveStartupPassword(oldTyped, newTyped, newAgain);
  }
  ConfigResult SetCipherSave(bool on) override { return app_.SetCipherSave(on); }
  std::optional<AccountConfig> Account(int index) const override;
  bool CipherSave() const override { return app_.config().cipherSave; }
  bool HasStartupPassword() const override { return app_.config().hasStartupPassword(); }
  std::string Warning() const override { return app_.passwordWarning(); }

 private:
  RelayApp& app_;
};

struct RelayWindowsOptions {
  std::string version = "1.0.0.1";  // for the caption
  // Called with the window's bring-forward request once the window exists, and with an empty
  // function before it goes away: a second start of the program calls it (from any thread).
  std::function<void(std::function<void()>)> setRaiseHandler;
  // Polled five times a second while the main window runs; true ends the program as
  // "退出多账号下单" does, without the question (SIGTERM). Null: never.
  std::function<bool()> stopRequested;
  // Shows messages and asks questions; null: message boxes.
  Prompter* prompter = nullptr;
};

enum class WindowsOutcome {
  kExited,       // "退出多账号下单" (or a stop request) after the relay ran
  kRefused,      // the start-up password dialog ended the program: nothing was started
  kStartFailed,  // the relay could not start (its reason was shown)
};

// Runs the windows over app (Load() already done) on the QApplication that exists: the
// selection dialog is created, the start-up password asked when one is stored, the relay
// started, then the main window shown until the program ends. app is stopped on return.
WindowsOutcome RunRelayWindows(RelayApp& app, const RelayWindowsOptions& opts);

}  // namespace kx::relay::ui
