// What the main window needs from the running relay, without Qt: the status it shows every
// second and the account list operations behind its editor and settings. All texts are GBK.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay/config/AccountEditor.h"
#include "relay/config/RelayConfig.h"

namespace kx::relay::ui {

inline constexpr int kAccountGridColumns = 10;

struct ThreadRowView {
  std::string name;
  std::string state;  // "正常" / "停止"
  std::string work;   // "工作" / "等待"
  uint64_t sinceMs = 0;
};

// One refresh of the status views.
struct StatusView {
  // Up to ten rows of the account grid, the cells in column order ("序号" .. "备注").
  std::vector<std::vector<std::string>> accounts;
  std::vector<std::string> memoryLines;  // the seven lines of "内存使用状态"
  std::vector<ThreadRowView> threads;    // the "Thread" page, in its order
  std::vector<std::string> connectionEvents;  // "登录日志", oldest first
  std::vector<std::string> clientMessages;    // "处理消息", oldest first
};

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
