// The trade-server selection dialog: provinces, the companies of the chosen province, a search
// field whose drop-down lists the companies found, and the servers of the chosen company.
// "选择" copies the chosen server into the account draft and closes the dialog.
#pragma once
#include <QDialog>
#include <vector>

#include "relay/config/ServerSelection.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace kx::relay::ui {

class TFrm_Select : public QDialog {
  Q_OBJECT
 public:
  // The lists are those the selection read on creation; selection must outlive the dialog.
  explicit TFrm_Select(ServerSelection& selection, QWidget* parent = nullptr);

  // Fills the draft's address, port, broker code and company code from the server chosen by
  // the last "选择" (false, draft untouched, when none was chosen).
  bool TakeChoice(AccountDraft* draft) const;

  // Starts afresh each time the dialog is shown again: no choice yet.
  void showEvent(QShowEvent* e) override;

  QListWidget* provinceList() const { return provinces_; }
  QListWidget* companyList() const { return companies_; }
  QLineEdit* searchField() const { return search_; }
  QListWidget* searchDropDown() const { return dropDown_; }
  QTableWidget* serverGrid() const { return servers_; }
  QPushButton* selectButton() const { return select_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void ProvinceChosen(int row);
  void CompanyChosen(int row);
  void SearchTyped(const QString& text);
  void FoundChosen(int row);
  void Select();
  void ShowCompanies();
  void ShowServers();

  ServerSelection& sel_;
  std::vector<FuturesCompany> found_;
  bool chosen_ = false;
  AccountDraft choice_;
  bool filling_ = false;  // lists being refilled: their selection signals are ours, not the operator's
  QListWidget* provinces_;
  QListWidget* companies_;
  QLineEdit* search_;
  QListWidget* dropDown_;
  QTableWidget* servers_;
  QPushButton* select_;
  QPushButton* cancel_;
};

}  // namespace kx::relay::ui
