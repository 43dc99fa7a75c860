/*
 * Converts between the GBK texts the model keeps and Qt's strings by way of UTF-8, and shows
 * messages and questions as modal message boxes titled with the application title.
 */
#include "relay/ui/Prompter.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/Encoding.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {

// The GBK bytes become UTF-8 first, because fromStdString reads UTF-8.
QString Shown(std::string_view gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

std::string Typed(const QString& text) { return platform::Utf8ToGbk(text.toStdString()); }

void MessageBoxPrompter::Inform(QWidget* parent, const std::string& gbk) {
  QMessageBox box(QMessageBox::Information, Shown(ui_text::kAppTitle), Shown(gbk), QMessageBox::NoButton, parent);
  box.addButton(Shown(ui_text::kOk), QMessageBox::AcceptRole);
  box.exec();
}

bool MessageBoxPrompter::Ask(QWidget* parent, const std::string& gbk) {
  QMessageBox box(QMessageBox::Question, Shown(ui_text::kAppTitle), Shown(gbk), QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(Shown(config_text::kYes), QMessageBox::YesRole);
  QPushButton* no = box.addButton(Shown(config_text::kNo), QMessageBox::NoRole);
  // "否" is the default, so pressing Enter answers no.
  box.setDefaultButton(no);
  box.exec();
  // Anything but a click on "是", such as Escape, counts as no.
  return box.clickedButton() == yes;
}

}  // namespace kx::relay::ui
