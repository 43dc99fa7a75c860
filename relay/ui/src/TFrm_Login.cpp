/*
 * Asks for the start-up password in a modal dialog. Each "确定" hands the typed text to the check,
 * clears the field and either accepts the dialog, shows the check's message, or closes the dialog
 * once the check gives up. Every other way out goes through reject, which cancels the check.
 */
#include "relay/ui/TFrm_Login.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "relay/config/RelayConfigTexts.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {

TFrm_Login::TFrm_Login(StartupPasswordCheck& check, Prompter& prompter, QWidget* parent)
    : QDialog(parent), check_(check), prompter_(prompter) {
  setWindowTitle(Shown(config_text::kStartupCaption));
  auto* prompt = new QLabel(Shown(config_text::kStartupPrompt), this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  ok_ = new QPushButton(Shown(ui_text::kOk), this);
  cancel_ = new QPushButton(Shown(ui_text::kCancel), this);
  // Enter in the field presses "确定".
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(password_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &TFrm_Login::Submit);
  connect(cancel_, &QPushButton::clicked, this, &TFrm_Login::reject);
}

void TFrm_Login::Submit() {
  outcome_ = check_.Submit(Typed(password_->text()));
  // The field is cleared after every try, so a wrong entry never stays visible or gets
  // resubmitted.
  password_->clear();
  if (outcome_ == StartupPasswordCheck::kAccepted) {
    QDialog::accept();
    return;
  }
  if (!check_.message().empty()) prompter_.Inform(this, check_.message());
  password_->setFocus();
  // QDialog::reject is called directly, so the override does not run and Cancel is not called on a
  // check that already ended.
  if (outcome_ == StartupPasswordCheck::kExit) QDialog::reject();
}

void TFrm_Login::reject() {
  // "取消", Escape and the close box all end the program, unless the check already settled.
  if (outcome_ != StartupPasswordCheck::kAccepted) outcome_ = check_.Cancel();
  QDialog::reject();
}

bool AskStartupPassword(StartupPasswordCheck& check, Prompter& prompter) {
  // With no stored password there is no dialog, and the relay may start at once.
  if (!check.required()) return true;
  TFrm_Login dlg(check, prompter);
  dlg.exec();
  // The return value of exec is not used; only the check's outcome decides.
  return dlg.outcome() == StartupPasswordCheck::kAccepted;
}

}  // namespace kx::relay::ui
