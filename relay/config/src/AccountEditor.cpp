/*
 * Carries out the account dialog's edits on a loaded RelayConfig and its profile file. Each change
 * has a Check step and a doing step. The Check step validates the draft and refuses while a client
 * is logged in or links are closing. The doing step builds a copy of the config and writes the
 * copy through RelayConfigFile. Only after a successful write does it move the new state into
 * cfg_, so a failed write leaves memory as it was. key_ is the key the account passwords are
 * enciphered with: the startup password when one is set, otherwise the built-in key.
 * SaveStartupPassword is the one method here that changes it.
 */
#include "relay/config/AccountEditor.h"

#include <cctype>

#include "TextUtil.h"
#include "platform/Encoding.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"

namespace kx::relay {

namespace {

ConfigResult Reject(const char* text) { return ConfigResult::Fail(kConfigRejected, text); }

// Cuts to at most max bytes at the point GbkSafeCut chooses, so a double-byte character is not
// split in two.
std::string CutTo(const std::string& s, size_t max) { return s.substr(0, platform::GbkSafeCut(s, max)); }

// Compares option keys without regard to ASCII case, so "Abc" and "ABC" name one option in
// StoreOption.
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// No warning when a startup password is set; without one, the text depends on whether account
// passwords are saved enciphered (cipherSave).
const char* PasswordWarning(const RelayConfig& cfg) {
  if (cfg.hasStartupPassword()) return "";
  return cfg.cipherSave ? config_text::kBuiltInKeyPasswords : config_text::kNoStartupPassword;
}

AccountEditor::AccountEditor(const RelayConfigFile& file, RelayConfig& cfg, std::string key)
    : file_(file), cfg_(cfg), key_(std::move(key)) {}

// key_ holds the built-in key when no startup password is set, so that case reports an empty
// password; SaveStartupPassword compares the typed old password against this value.
std::string AccountEditor::startupPassword() const { return cfg_.hasStartupPassword() ? key_ : std::string(); }

// Both the caller's clientLoggedIn and the activity source are consulted; with no activity_ set, a
// default RelayActivity stands for the relay's state.
ConfigResult AccountEditor::CheckActivity(bool clientLoggedIn) const {
  RelayActivity now = activity_ ? activity_->Activity() : RelayActivity{};
  if (clientLoggedIn || now.clientLoggedIn) return Reject(config_text::kClientConnected);
  if (now.linksClosing) return Reject(config_text::kLinksClosing);
  return ConfigResult::Ok();
}

ConfigResult AccountEditor::CheckFields(const AccountDraft& d, bool takesPassword, bool clientLoggedIn) const {
  // Address and account are checked after trimming blanks, so an address of only spaces counts as
  // empty; password, broker and remark are measured as typed.
  std::string_view address = detail::TrimBlanks(d.address);
  if (address.empty() || detail::TrimBlanks(d.port).empty()) return Reject(config_text::kChooseServer);
  if (address.size() > kAddressMax) return Reject(config_text::kAddressTooLong);
  int port = 0;
  // The port must parse as an integer; its range is not checked here.
  if (!detail::ParseInt(d.port, &port)) return Reject(config_text::kPortNotInteger);
  std::string_view account = detail::TrimBlanks(d.account);
  if (account.empty()) return Reject(config_text::kAccountEmpty);
  if (account.size() > kAccountMax) return Reject(config_text::kAccountTooLong);
  // takesPassword is false for a Modify that keeps the old password, so the unused password box is
  // not measured.
  if (takesPassword && d.password.size() > kPasswordMax) return Reject(config_text::kPasswordTooLong);
  if (d.broker.size() > kBrokerMax) return Reject(config_text::kBrokerTooLong);
  if (d.remark.size() > kRemarkMax) return Reject(config_text::kRemarkTooLong);
  return CheckActivity(clientLoggedIn);
}

// Builds the stored account from a draft that CheckFields has passed, cutting each text again to
// its limit. With old given and changePassword false, the stored password is carried over
// untouched.
AccountConfig AccountEditor::FromDraft(const AccountDraft& d, const AccountConfig* old) const {
  AccountConfig a;
  a.address = CutTo(std::string(detail::TrimBlanks(d.address)), kAddressMax);
  // The result is not tested because CheckFields has already proved that the port parses.
  detail::ParseInt(d.port, &a.port);
  a.account = CutTo(std::string(detail::TrimBlanks(d.account)), kAccountMax);
  a.password = (old && !d.changePassword) ? old->password : CutTo(d.password, kPasswordMax);
  a.used = d.used;
  a.broker = CutTo(d.broker, kBrokerMax);
  a.futuresType = d.futuresType;
  a.remark = CutTo(d.remark, kRemarkMax);
  return a;
}

ConfigResult AccountEditor::CheckAdd(const AccountDraft& d, bool clientLoggedIn) const {
  // The account limit is checked on the in-memory list, before the fields.
  if (cfg_.accounts.size() >= static_cast<size_t>(kMaxAccounts)) return Reject(config_text::kAccountLimit);
  return CheckFields(d, true, clientLoggedIn);
}

ConfigResult AccountEditor::Add(const AccountDraft& d, bool clientLoggedIn) {
  ConfigResult r = CheckAdd(d, clientLoggedIn);
  if (!r.ok()) return r;
  // Works on a copy so that cfg_ changes only after the file has been written.
  RelayConfig next = cfg_;
  next.accounts.push_back(FromDraft(d, nullptr));
  // withLocal true also rewrites the CTALOCAL values from next, which equal cfg_'s here.
  if (!(r = file_.WriteAccounts(next, key_, true)).ok()) return r;
  cfg_.accounts = std::move(next.accounts);
  return ConfigResult::Ok();
}

ConfigResult AccountEditor::CheckModify(int selected, const AccountDraft& d, bool clientLoggedIn) const {
  if (selected < 0 || static_cast<size_t>(selected) >= cfg_.accounts.size()) return Reject(config_text::kNoAccountToModify);
  return CheckFields(d, d.changePassword, clientLoggedIn);
}

ConfigResult AccountEditor::Modify(int selected, const AccountDraft& d, bool clientLoggedIn) {
  ConfigResult r = CheckModify(selected, d, clientLoggedIn);
  if (!r.ok()) return r;
  RelayConfig next = cfg_;
  size_t i = static_cast<size_t>(selected);
  // The old account supplies the password when the draft does not change it.
  next.accounts[i] = FromDraft(d, &cfg_.accounts[i]);
  // Only this account's section is rewritten; AccountNum and the other sections stay as they are.
  if (!(r = file_.WriteAccount(next, i, key_)).ok()) return r;
  cfg_.accounts = std::move(next.accounts);
  return ConfigResult::Ok(config_text::kModified);
}

ConfigResult AccountEditor::CheckDelete(int selected, bool clientLoggedIn) const {
  if (selected < 0 || static_cast<size_t>(selected) >= cfg_.accounts.size()) return Reject(config_text::kNoAccountToDelete);
  return CheckActivity(clientLoggedIn);
}

ConfigResult AccountEditor::Delete(int selected, bool clientLoggedIn) {
  ConfigResult r = CheckDelete(selected, clientLoggedIn);
  if (!r.ok()) return r;
  RelayConfig next = cfg_;
  // Later accounts move up one place; WriteAccounts rewrites every section, so the CTAACCOUNT
  // numbers stay consecutive, and it erases the section no longer used.
  next.accounts.erase(next.accounts.begin() + selected);
  if (!(r = file_.WriteAccounts(next, key_)).ok()) return r;
  cfg_.accounts = std::move(next.accounts);
  return ConfigResult::Ok(config_text::kDeleted);
}

ConfigResult AccountEditor::SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                                const std::string& newAgain) {
  // With no startup password set, the old entry must be empty.
  if (oldTyped != startupPassword()) return Reject(config_text::kOldStartupWrong);
  if (newTyped != newAgain) return Reject(config_text::kNewStartupMismatch);
  RelayConfig next = cfg_;
  // An empty new password removes the password: the stored cipher is cleared and the accounts go
  // back to the built-in key.
  next.startupCipher = newTyped.empty() ? std::string() : StoredStartupCipher(newTyped);
  std::string newKey = newTyped.empty() ? std::string(kRelayBuiltInKey) : newTyped;
  // Every account password is enciphered again with newKey in the same edit that stores the new
  // Cipher.
  ConfigResult r = file_.WriteAccounts(next, newKey, true);
  if (!r.ok()) return r;
  cfg_.startupCipher = next.startupCipher;
  // key_ changes only after the write has succeeded; all later writes use the new key.
  key_ = newKey;
  return ConfigResult::Ok(config_text::kSaved);
}

ConfigResult AccountEditor::SetCipherSave(bool on) {
  RelayConfig next = cfg_;
  next.cipherSave = on;
  // Rewriting all accounts writes or erases each account's Cipher key to match the new setting.
  ConfigResult r = file_.WriteAccounts(next, key_, true);
  if (!r.ok()) return r;
  cfg_.cipherSave = on;
  return ConfigResult::Ok();
}

ConfigResult AccountEditor::StoreOption(const OptionRecord& o) {
  OptionRecord c;
  // The key is trimmed and each value cut to its own limit before WriteOption decides whether the
  // record can be stored.
  c.key = CutTo(std::string(detail::TrimBlanks(o.key)), kOptionKeyMax);
  for (int i = 0; i < 4; ++i) c.values[i] = CutTo(o.values[i], kOptionValueMax[i]);
  ConfigResult r = file_.WriteOption(c);
  if (!r.ok()) return r;
  // After the file write, the record replaces an existing option of the same key regardless of
  // case, keeping that option's key spelling; otherwise it is appended.
  for (auto& existing : cfg_.options)
    if (SameKey(existing.key, c.key)) {
      existing.values[0] = c.values[0], existing.values[1] = c.values[1];
      existing.values[2] = c.values[2], existing.values[3] = c.values[3];
      return ConfigResult::Ok();
    }
  cfg_.options.push_back(std::move(c));
  return ConfigResult::Ok();
}

}  // namespace kx::relay
