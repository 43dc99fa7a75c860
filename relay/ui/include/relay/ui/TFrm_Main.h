// The relay's main window: a notebook with the pages "Main" (account grid, account editor,
// event views, memory lines, settings), "Quote" and "Thread". A timer refreshes the status
// views every second from the status feed. Closing the window only minimises it; the program
// ends through "退出多账号下单" after a confirmation.
#pragma once
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "relay/config/AccountEditor.h"
#include "relay/model/RelayStatus.h"
#include "relay/ui/MainWindowModel.h"
#include "relay/ui/Prompter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace kx::relay::ui {

class TFrm_Select;

class TFrm_Main : public QMainWindow {
  Q_OBJECT
 public:
  using StatusFeed = std::function<RelayStatus()>;

  // editing, prompter and select (may be null: "选择交易服务器" then does nothing) must
  // outlive the window. version: four dot-separated numbers for the caption.
  TFrm_Main(AccountEditing& editing, StatusFeed feed, Prompter& prompter, TFrm_Select* select,
            const std::string& version, QWidget* parent = nullptr);

  // Called after "退出多账号下单" was confirmed; the program stops the relay and quits.
  void SetExitHandler(std::function<void()> onExit) { onExit_ = std::move(onExit); }
  // Starts the refresh timer (the first refresh happens at once).
  void StartTimer(int intervalMs = static_cast<int>(kStatusRefreshMs));

  // One timer pass: the memory lines, the account grid and the two event views.
  void Refresh();
  // Brings the window forward from wherever it is (a second start of the program asks this).
  void BringForward();
  // BringForward from any thread (a second start is noticed on the single-instance listener's
  // thread): queued to the window's thread.
  void RequestBringForward();

  // The account editor's fields as a draft for the model.
  AccountDraft Draft() const;
  int selectedAccount() const { return selected_; }

  // Widgets, for the tests.
  QTabWidget* notebook() const { return notebook_; }
  QTableWidget* accountGrid() const { return accounts_; }
  QTableWidget* threadGrid() const { return threads_; }
  QTableWidget* quoteGrid() const { return quotes_; }
  QListWidget* connectionLog() const { return connectionLog_; }
  QListWidget* clientMessages() const { return clientMessages_; }
  QTabWidget* eventTabs() const { return eventTabs_; }
  QLineEdit* memoryLine(int i) const { return memory_[i]; }
  QLineEdit* addressField() const { return address_; }
  QLineEdit* portField() const { return port_; }
  QLineEdit* accountField() const { return account_; }
  QLineEdit* passwordField() const { return password_; }
  QComboBox* usedBox() const { return used_; }
  QLineEdit* brokerField() const { return broker_; }
  QLineEdit* companyField() const { return company_; }
  QLineEdit* remarkField() const { return remark_; }
  QCheckBox* changePasswordBox() const { return changePassword_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* modifyButton() const { return modify_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* chooseServerButton() const { return chooseServer_; }
  QCheckBox* savePasswordsBox() const { return savePasswords_; }
  QLabel* startupLabel() const { return startupLabel_; }
  QLineEdit* oldStartupField() const { return oldStartup_; }
  QLineEdit* newStartupField() const { return newStartup_; }
  QLineEdit* newStartupAgainField() const { return newStartupAgain_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* exitButton() const { return exit_; }
  QPushButton* threadRefreshButton() const { return threadRefresh_; }

  static constexpr int kMemoryLines = relay::kMemoryLines;
  static constexpr int kAccountRows = kAccountGridRows - 1;  // the column titles sit in the header

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QWidget* BuildMainPage();
  QWidget* BuildEditor();
  QWidget* BuildSettings();
  QWidget* BuildQuotePage();
  QWidget* BuildThreadPage();
  void AccountClicked(int row);
  void FillEditor(const AccountConfig& a);
  void AddAccount();
  void ModifyAccount();
  void DeleteAccount();
  void ChooseServer();
  void SaveStartupPassword();
  void SavePasswordsToggled(bool on);
  void AskExit();
  void ShowPasswordState();
  void ShowThreads(const RelayStatus& v);
  // Shows a result's text (the success text or the refusal), then the list again.
  void ShowResult(const ConfigResult& r);

  AccountEditing& editing_;
  StatusFeed feed_;
  Prompter& prompter_;
  TFrm_Select* select_;
  std::function<void()> onExit_;
  int selected_ = -1;
  bool settingBox_ = false;
  std::vector<std::string> shownEvents_;    // what the two event views show now
  std::vector<std::string> shownMessages_;  // the save box is being set by us, not ticked by the operator

  QTimer* timer_;
  QTabWidget* notebook_;
  QTableWidget* accounts_;
  QTabWidget* eventTabs_;
  QListWidget* connectionLog_;
  QListWidget* clientMessages_;
  QLineEdit* memory_[kMemoryLines];
  QLineEdit* address_;
  QLineEdit* port_;
  QLineEdit* account_;
  QLineEdit* password_;
  QComboBox* used_;
  QLineEdit* broker_;
  QLineEdit* company_;
  QLineEdit* remark_;
  QCheckBox* changePassword_;
  QPushButton* add_;
  QPushButton* modify_;
  QPushButton* delete_;
  QPushButton* chooseServer_;
  QCheckBox* savePasswords_;
  QLabel* startupLabel_;
  QLineEdit* oldStartup_;
  QLineEdit* newStartup_;
  QLineEdit* newStartupAgain_;
  QPushButton* save_;
  QPushButton* exit_;
  QTableWidget* quotes_;
  QTableWidget* threads_;
  QPushButton* threadRefresh_;
};

}  // namespace kx::relay::ui
