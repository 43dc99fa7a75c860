// What the main window needs from the running relay besides its status snapshot, without Qt:
// the account list operations behind its editor and settings. All texts are GBK.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "relay/config/AccountEditor.h"
#include "relay/config/RelayConfig.h"

namespace kx::relay::ui {

// The account list behind the editor and the settings group. Each Check* refuses with the
// message to show; the operations check again, change the list and write the file.
class AccountEditing {
 public:
  virtual ~AccountEditing() = default;
  virtual ConfigResult CheckAdd(const AccountDraft& d) = 0;
  virtual ConfigResult Add(const AccountDraft& d) = 0;
  virtual ConfigResult CheckModify(int selected, const AccountDraft& d) = 0;
  virtual ConfigResult Modify(int selected, const AccountDraft& d) = 0;
  virtual ConfigResult CheckDelete(int selected) = 0;
  virtual ConfigResult Delete(int selected) = 0;
  virtual ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                           const std::string& newAgain) = 0;
  virtual ConfigResult SetCipherSave(bool on) = 0;

  // The account at a 0-based list position, as stored.
  virtual std::optional<AccountConfig> Account(int index) const = 0;
  virtual bool CipherSave() const = 0;
  virtual bool HasStartupPassword() const = 0;
  // PasswordWarning of the list (empty when a start-up password is set).
  virtual std::string Warning() const = 0;
};

// AccountEditing straight over the configuration editor, every call under one lock that the
// relay's threads also take when they read the list.
class EditorOverConfig : public AccountEditing {
 public:
  // All must outlive this object.
  EditorOverConfig(AccountEditor& editor, const RelayConfig& cfg, std::mutex& lock)
      : ed_(editor), cfg_(cfg), lock_(lock) {}

  ConfigResult CheckAdd(const AccountDraft& d) override;
  ConfigResult Add(const AccountDraft& d) override;
  ConfigResult CheckModify(int selected, const AccountDraft& d) override;
  ConfigResult Modify(int selected, const AccountDraft& d) override;
  ConfigResult CheckDelete(int selected) override;
  ConfigResult Delete(int selected) override;
  ConfigResult SaveStartupPassword(const std::string& oldTyped, const std::string& newTyped,
                                   const std::string& newAgain) override;
  ConfigResult SetCipherSave(bool on) override;
  std::optional<AccountConfig> Account(int index) const override;
  bool CipherSave() const override;
  bool HasStartupPassword() const override;
  std::string Warning() const override;

 private:
  AccountEditor& ed_;
  const RelayConfig& cfg_;
  std::mutex& lock_;
};

}  // namespace kx::relay::ui
