/*
 * Keeps the relay's configuration behind one mutex, lock_, which every method here takes, so
 * Snapshot always returns a consistent copy. LoadSettings reads the settings part first.
 * LoadAccounts then reads the accounts with the start-up key and only after that creates editor_.
 * Every edit, option write and password change goes through editor_. Until LoadAccounts succeeds,
 * edits are refused with kNotLoaded and key() falls back to the built-in key.
 */
#include "relay/model/RelayConfigStore.h"

#include "relay/config/PasswordCipher.h"

namespace kx::relay {

namespace {
const char kNotLoaded[] = "accounts not loaded";
}  // namespace

ConfigResult RelayConfigStore::LoadSettings() {
  std::lock_guard<std::mutex> g(lock_);
  RelayConfig fresh;
  ConfigResult r = file_.LoadSettings(&fresh);
  // cfg_ is replaced only on success, so a failed read keeps whatever was loaded before.
  if (r.ok()) cfg_ = std::move(fresh);
  return r;
}

std::string RelayConfigStore::StartupCipher() const {
  std::lock_guard<std::mutex> g(lock_);
  return cfg_.startupCipher;
}

ConfigResult RelayConfigStore::LoadAccounts(const std::string& key) {
  std::lock_guard<std::mutex> g(lock_);
  ConfigResult r = file_.LoadAccounts(key, &cfg_);
  if (!r.ok()) return r;
  // editor_ exists only once the accounts are read; it is handed the activity source again because
  // SetActivitySource may have been called before any editor existed.
  editor_.emplace(file_, cfg_, key);
  editor_->SetActivitySource(activity_);
  return r;
}

void RelayConfigStore::SetActivitySource(const RelayActivitySource* source) {
  std::lock_guard<std::mutex> g(lock_);
  activity_ = source;
  if (editor_) editor_->SetActivitySource(source);
}

// Self is either the const or the non-const store, so the Check methods and the writing methods
// share one lock and the same refusal before loading.
template <typename Self, typename F>
ConfigResult RelayConfigStore::WithEditor(Self& self, F&& op) {
  std::lock_guard<std::mutex> g(self.lock_);
  if (!self.editor_) return ConfigResult::Fail(kConfigRejected, kNotLoaded);
  return op(*self.editor_);
}

ConfigResult RelayConfigStore::CheckAdd(const AccountDraft& d) const {
  return WithEditor(*this, [&](const AccountEditor& e) { return e.CheckAdd(d); });
}
ConfigResult RelayConfigStore::Add(const AccountDraft& d) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.Add(d); });
}
ConfigResult RelayConfigStore::CheckModify(int selected, const AccountDraft& d) const {
  return WithEditor(*this, [&](const AccountEditor& e) { return e.CheckModify(selected, d); });
}
ConfigResult RelayConfigStore::Modify(int selected, const AccountDraft& d) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.Modify(selected, d); });
}
ConfigResult RelayConfigStore::CheckDelete(int selected) const {
  return WithEditor(*this, [&](const AccountEditor& e) { return e.CheckDelete(selected); });
}
ConfigResult RelayConfigStore::Delete(int selected) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.Delete(selected); });
}
ConfigResult RelayConfigStore::SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                                   const std::string& newAgain) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.SaveStartupPassword(oldTyped, newTyped, newAgain); });
}
ConfigResult RelayConfigStore::SetCipherSave(bool on) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.SetCipherSave(on); });
}
ConfigResult RelayConfigStore::StoreOption(const OptionRecord& o) {
  return WithEditor(*this, [&](AccountEditor& e) { return e.StoreOption(o); });
}

ConfigResult RelayConfigStore::StoreCompanyCode(size_t index, int futuresType) {
  std::lock_guard<std::mutex> g(lock_);
  // An index past the account list is refused with the same text as an unloaded store.
  if (!editor_ || index >= cfg_.accounts.size()) return ConfigResult::Fail(kConfigRejected, kNotLoaded);
  // The file is written from a copy, and cfg_ takes the new code only after the write succeeds, so
  // a failed write leaves memory matching the file.
  RelayConfig next = cfg_;
  next.accounts[index].futuresType = futuresType;
  ConfigResult r = file_.WriteAccount(next, index, editor_->key());
  if (r.ok()) cfg_.accounts[index].futuresType = futuresType;
  return r;
}

RelayConfig RelayConfigStore::Snapshot() const {
  std::lock_guard<std::mutex> g(lock_);
  return cfg_;
}

std::string RelayConfigStore::key() const {
  std::lock_guard<std::mutex> g(lock_);
  // Before LoadAccounts there is no editor, and the built-in key is returned.
  return editor_ ? editor_->key() : std::string(kRelayBuiltInKey);
}

std::string RelayConfigStore::PasswordWarning() const {
  std::lock_guard<std::mutex> g(lock_);
  return kx::relay::PasswordWarning(cfg_);
}

}  // namespace kx::relay
