// The start-up password dialog: shown before the relay starts its threads when a start-up
// password is stored. Each "确定" goes to the StartupPasswordCheck, which counts wrong entries;
// the dialog shows its messages and closes once the check is settled.
#pragma once
#include <QDialog>

#include "relay/config/StartupPassword.h"
#include "relay/ui/Prompter.h"

class QLineEdit;
class QPushButton;

namespace kx::relay::ui {

class TFrm_Login : public QDialog {
  Q_OBJECT
 public:
  // check and prompter must outlive the dialog.
  TFrm_Login(StartupPasswordCheck& check, Prompter& prompter, QWidget* parent = nullptr);

  // The outcome so far: kAccepted once the right password was given (the dialog is then
  // accepted), kExit after the third wrong entry, "取消" or closing the dialog (rejected).
  StartupPasswordCheck::Outcome outcome() const { return outcome_; }

  QLineEdit* passwordField() const { return password_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void reject() override;

 private:
  void Submit();

  StartupPasswordCheck& check_;
  Prompter& prompter_;
  StartupPasswordCheck::Outcome outcome_ = StartupPasswordCheck::kRetry;
  QLineEdit* password_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Runs the dialog when the check needs it; true when the relay may start (check.key() is then
// the key of the account passwords), false when the program must end.
bool AskStartupPassword(StartupPasswordCheck& check, Prompter& prompter);

}  // namespace kx::relay::ui
