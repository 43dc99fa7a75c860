/*
 * Builds the mailer's dialog from the MailWindowModel texts. On its first show, the dialog sets
 * the busy title with the current seconds and, when collapse is set, moves to the top-left corner
 * and shrinks. It then hands the starter a close function. That function queues reject() on the
 * dialog's own thread, so the worker thread may call it; reject() ends the exec() that main runs.
 */
#include "MailWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <chrono>

#include "mailer/MailWindowModel.h"

namespace kx::mailer {

MailWindow::MailWindow(bool collapse, QWidget* parent) : QDialog(parent), collapse_(collapse) {
  setWindowTitle(QString::fromStdString(MailWindowModel::DialogTitle()));
  setFont(QFont(QString::fromStdString(MailWindowModel::FontName()), MailWindowModel::kFontPoints));
  setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  // The dialog is kept above other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint);

  auto* prompt = new QLabel(QString::fromStdString(MailWindowModel::Prompt()), this);
  prompt->setWordWrap(true);
  prompt->setMinimumWidth(260);
  auto* cancel = new QPushButton(QString::fromStdString(MailWindowModel::CancelText()), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(buttons);
  // Dropping the layout's size constraint and the minimum size lets resize(0, 0) in showEvent
  // shrink the dialog below the size its contents ask for.
  if (collapse_) {
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
  }
}

void MailWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent runs each time the dialog is shown; started_ limits the title, the move and the
  // starter to the first time.
  if (started_) return;
  started_ = true;
  // Whole seconds since the epoch, taken at first show, are put into the busy title.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  setWindowTitle(QString::fromStdString(MailWindowModel::BusyTitle(seconds)));
  if (collapse_) {
    move(0, 0);
    resize(0, 0);
  }
  // With no starter set, the dialog only waits for Cancel.
  if (starter_) {
    // The worker outlives nothing here: its owner stops it before this dialog is destroyed.
    starter_([this] { QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection); });
  }
}

}  // namespace kx::mailer
