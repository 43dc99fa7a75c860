// Editing the account list, the start-up password and the password-saving switch, as the main
// window's buttons do it. Every change is written to "CTAinfo.ini" at once.
//
// Each operation returns kConfigOk with the GBK success text to show (may be empty), or
// kConfigRejected with the GBK message of the first check that failed, or kConfigWriteFailed
// when the file could not be written (the in-memory list is then left unchanged).
// Confirmation questions (config_text::kConfirmAdd, ...) are the window's business: call CheckX,
// ask, then call X, which checks again.
//
// The editor works on a RelayConfig owned by the caller; the caller serialises access (the
// relay's main lock) since other threads read the account list.
#pragma once
#include <string>

#include "relay/config/ConfigResult.h"
#include "relay/config/RelayConfig.h"

namespace kx::relay {

// What the running relay reports to the editor. Account edits wait while a client is logged in
// or while account links are still closing: the account threads still read the list then.
struct RelayActivity {
  bool clientLoggedIn = false;
  bool linksClosing = false;
};

class RelayActivitySource {
 public:
  virtual ~RelayActivitySource() = default;
  virtual RelayActivity Activity() const = 0;
};

// The warning the settings page and the start-up log show (GBK), empty when a start-up password
// is set: config_text::kBuiltInKeyPasswords while account passwords are stored under the
// built-in key, which anyone holding the file can undo, else config_text::kNoStartupPassword.
const char* PasswordWarning(const RelayConfig& cfg);

// What the editor fields hold. The port is the text of its field; the rest are final values.
struct AccountDraft {
  std::string address;
  std::string port;
  std::string account;
  std::string password;
  int used = 0;
  std::string broker;
  int futuresType = 0;
  std::string remark;
  bool changePassword = false;  // "修改密码": Modify takes the password only when ticked
};

class AccountEditor {
 public:
  // key: the current key (the start-up password, or kRelayBuiltInKey when none is set).
  AccountEditor(const RelayConfigFile& file, RelayConfig& cfg, std::string key);

  // Consulted by every account edit in addition to the clientLoggedIn argument; may be null.
  // The source must outlive the editor.
  void SetActivitySource(const RelayActivitySource* source) { activity_ = source; }

  // Checks in this order: list full, no server chosen, address too long, port not an integer,
  // empty account, account / password / broker code / remark too long (refused rather than
  // cut, since a cut value names another host or account), client logged in, links closing.
  ConfigResult CheckAdd(const AccountDraft& d, bool clientLoggedIn = false) const;
  // Appends the account and writes AccountNum, Cipher, Ciphersave and the account sections
  // (the others unchanged) in one atomic replacement of the file.
  ConfigResult Add(const AccountDraft& d, bool clientLoggedIn = false);

  // selected: 0-based position or -1. Checks: none selected, then those of add (except the list
  // being full, since nothing is added; the password length only when d.changePassword).
  ConfigResult CheckModify(int selected, const AccountDraft& d, bool clientLoggedIn = false) const;
  // Replaces the account (password only when d.changePassword) and writes its section.
  ConfigResult Modify(int selected, const AccountDraft& d, bool clientLoggedIn = false);

  // Checks: none selected, client logged in, links closing.
  ConfigResult CheckDelete(int selected, bool clientLoggedIn = false) const;
  // Removes the account; the rest are renumbered and rewritten, the last section removed.
  ConfigResult Delete(int selected, bool clientLoggedIn = false);

  // oldTyped must equal the current start-up password ("" when none), newTyped must equal
  // newAgain. An empty new password removes the start-up password. CTALOCAL and every account
  // section are rewritten with the new key; key() changes.
  ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                   const std::string& newAgain);
  // The "保存账号密码（请设置代理启动密码）" box: writes Ciphersave and Cipher, and rewrites
  // every account section, so that ticking stores the enciphered passwords and unticking
  // removes them from the file.
  ConfigResult SetCipherSave(bool on);
  // Request 18021: updates the option with the same key (ASCII case ignored) or adds it, and
  // writes it. Texts are cut to their field sizes first.
  ConfigResult StoreOption(const OptionRecord& o);

  const std::string& key() const { return key_; }
  // The start-up password in force ("" when none).
  std::string startupPassword() const;
  // PasswordWarning of the list being edited; the window shows it after "保存" and after the
  // save switch changed.
  const char* passwordWarning() const { return PasswordWarning(cfg_); }

 private:
  ConfigResult CheckFields(const AccountDraft& d, bool takesPassword, bool clientLoggedIn) const;
  ConfigResult CheckActivity(bool clientLoggedIn) const;
  AccountConfig FromDraft(const AccountDraft& d, const AccountConfig* old) const;

  const RelayConfigFile& file_;
  RelayConfig& cfg_;
  std::string key_;
  const RelayActivitySource* activity_ = nullptr;
};

}  // namespace kx::relay
