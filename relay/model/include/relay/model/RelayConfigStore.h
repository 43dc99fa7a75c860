// The one owner of "CTAinfo.ini" in a running relay: every write of the file (account edits,
// the start-up password, the password-saving switch, client options, company codes learnt at
// login) goes through here, serialised by one lock, each as one atomic replacement of the file.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "relay/config/AccountEditor.h"
#include "relay/config/RelayConfig.h"
#include "relay/config/StartupPassword.h"

namespace kx::relay {

class RelayConfigStore {
 public:
  explicit RelayConfigStore(const std::string& programDir) : file_(RelayConfigFile::InFolder(programDir)) {}

  // Step one of the start: the settings (no accounts yet). See RelayConfigFile::LoadSettings.
  ConfigResult LoadSettings();
  // The stored start-up password's "Cipher" (empty when none).
  std::string StartupCipher() const;
  // Step two, once the start-up password is known: the accounts, deciphered with key
  // (kRelayBuiltInKey when no start-up password is set). Warnings land in the config.
  ConfigResult LoadAccounts(const std::string& key);

  // Consulted by every account edit; must outlive the store's use.
  void SetActivitySource(const RelayActivitySource* source);

  // The editor's operations (AccountEditor's checks and texts). Before LoadAccounts they are
  // refused with kConfigRejected.
  ConfigResult CheckAdd(const AccountDraft& d) const;
  ConfigResult Add(const AccountDraft& d);
  ConfigResult CheckModify(int selected, const AccountDraft& d) const;
  ConfigResult Modify(int selected, const AccountDraft& d);
  ConfigResult CheckDelete(int selected) const;
  ConfigResult Delete(int selected);
  ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                   const std::string& newAgain);
  ConfigResult SetCipherSave(bool on);
  // Request 18021.
  ConfigResult StoreOption(const OptionRecord& o);
  // A login reported another futures company code for the account at index: keep and write it.
  ConfigResult StoreCompanyCode(size_t index, int futuresType);

  RelayConfig Snapshot() const;
  std::string key() const;
  std::string PasswordWarning() const;
  const std::string& path() const { return file_.path(); }

 private:
  // Runs op on the editor under the lock; refused before the accounts are loaded.
  template <typename Self, typename F>
  static ConfigResult WithEditor(Self& self, F&& op);

  RelayConfigFile file_;
  mutable std::mutex lock_;  // guards cfg_, editor_, activity_; taken after the account side's locks
  RelayConfig cfg_;
  std::optional<AccountEditor> editor_;  // exists once the accounts are loaded
  const RelayActivitySource* activity_ = nullptr;
};

}  // namespace kx::relay
