/*
 * Serialises account editing behind one mutex: each EditorOverConfig method holds lock_ for its
 * whole call, so no two calls through this object run at once. Checks and changes are forwarded to
 * ed_, while the reads of cfg_ (accounts, the save setting, the start-up password and the warning)
 * are answered here under the same lock.
 */
#include "relay/ui/MainWindowModel.h"

namespace kx::relay::ui {

using Guard = std::lock_guard<std::mutex>;

ConfigResult EditorOverConfig::CheckAdd(const AccountDraft& d) { Guard g(lock_); return ed_.CheckAdd(d); }
ConfigResult EditorOverConfig::Add(const AccountDraft& d) { Guard g(lock_); return ed_.Add(d); }
ConfigResult EditorOverConfig::CheckModify(int selected, const AccountDraft& d) {
  Guard g(lock_);
  return ed_.CheckModify(selected, d);
}
ConfigResult EditorOverConfig::Modify(int selected, const AccountDraft& d) {
  Guard g(lock_);
  return ed_.Modify(selected, d);
}
ConfigResult EditorOverConfig::CheckDelete(int selected) { Guard g(lock_); return ed_.CheckDelete(selected); }
ConfigResult EditorOverConfig::Delete(int selected) { Guard g(lock_); return ed_.Delete(selected); }
ConfigResult EditorOverConfig::SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                                   const std::string& newAgain) {
  Guard g(lock_);
  return ed_.SaveStartupPassword(oldTyped, newTyped, newAgain);
}
ConfigResult EditorOverConfig::SetCipherSave(bool on) { Guard g(lock_); return ed_.SetCipherSave(on); }

// Any index outside the list, including -1 for "nothing selected", gives nullopt. A found account
// is returned by value, so the caller keeps it after the lock is released.
std::optional<AccountConfig> EditorOverConfig::Account(int index) const {
  Guard g(lock_);
  if (index < 0 || static_cast<size_t>(index) >= cfg_.accounts.size()) return std::nullopt;
  return cfg_.accounts[static_cast<size_t>(index)];
}
bool EditorOverConfig::CipherSave() const { Guard g(lock_); return cfg_.cipherSave; }
bool EditorOverConfig::HasStartupPassword() const { Guard g(lock_); return cfg_.hasStartupPassword(); }
// The warning is worked out from cfg_ while the lock is held, so it matches the settings as they
// stand at that moment.
std::string EditorOverConfig::Warning() const { Guard g(lock_); return PasswordWarning(cfg_); }

}  // namespace kx::relay::ui
