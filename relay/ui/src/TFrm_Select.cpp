/*
 * Lets the operator pick a trade server by province, then company (from the list or from a search
 * drop-down), then a row of the server grid, and hands that server's address, port, broker and
 * futures type back as an AccountDraft. Every choice is passed to the shared ServerSelection,
 * which holds the current province, company and server list. ShowCompanies and ShowServers refill
 * the widgets from it, while filling_ keeps those refills' own row changes from being taken as
 * operator choices. Select must succeed before TakeChoice yields anything, and each show of the
 * dialog clears the earlier choice.
 */
#include "relay/ui/TFrm_Select.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "relay/ui/Prompter.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {
namespace {

// The flags leave out ItemIsEditable, so grid cells can be selected but not typed into; the table
// owns the item once setItem takes it.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

}  // namespace

// sel_ is a reference, so the ServerSelection must outlive the dialog.
TFrm_Select::TFrm_Select(ServerSelection& selection, QWidget* parent) : QDialog(parent), sel_(selection) {
  setWindowTitle(Shown(ui_text::kSelectCaption));
  provinces_ = new QListWidget(this);
  companies_ = new QListWidget(this);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(Shown(ui_text::kSearchPrompt));
  dropDown_ = new QListWidget(this);
  dropDown_->setVisible(false);
  dropDown_->setMaximumHeight(120);
  servers_ = new QTableWidget(0, 5, this);
  servers_->setHorizontalHeaderLabels({Shown(ui_text::kColServerName), Shown(ui_text::kColServerIp),
                                       Shown(ui_text::kColPort), Shown(ui_text::kColBroker),
                                       Shown(ui_text::kColCompany)});
  const int widths[] = {160, 110, 50, 40, 60};
  for (int c = 0; c < 5; ++c) servers_->setColumnWidth(c, widths[c]);
  servers_->setSelectionBehavior(QAbstractItemView::SelectRows);
  servers_->setSelectionMode(QAbstractItemView::SingleSelection);
  servers_->verticalHeader()->setVisible(false);
  select_ = new QPushButton(Shown(ui_text::kSelect), this);
  cancel_ = new QPushButton(Shown(ui_text::kCancel), this);

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(Shown(ui_text::kProvinces), this), 0, 0);
  lists->addWidget(new QLabel(Shown(ui_text::kCompanies), this), 0, 1);
  lists->addWidget(provinces_, 1, 0);
  auto* companyColumn = new QVBoxLayout;
  companyColumn->addWidget(search_);
  companyColumn->addWidget(dropDown_);
  companyColumn->addWidget(companies_);
  lists->addLayout(companyColumn, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(select_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addWidget(servers_);
  layout->addLayout(buttons);
  resize(480, 480);

  // The lists are filled before any signal is connected, so this fill and the first ShowCompanies
  // cannot reach ProvinceChosen or CompanyChosen.
  for (const Province& p : sel_.provinces()) provinces_->addItem(Shown(p.name));
  ShowCompanies();

  connect(provinces_, &QListWidget::currentRowChanged, this, &TFrm_Select::ProvinceChosen);
  connect(companies_, &QListWidget::currentRowChanged, this, &TFrm_Select::CompanyChosen);
  connect(search_, &QLineEdit::textEdited, this, &TFrm_Select::SearchTyped);
  // Both activation and a single click choose a found company; row() maps the item back to its
  // index in found_.
  connect(dropDown_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { FoundChosen(dropDown_->row(item)); });
  connect(dropDown_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FoundChosen(dropDown_->row(item)); });
  connect(select_, &QPushButton::clicked, this, &TFrm_Select::Select);
  connect(cancel_, &QPushButton::clicked, this, &TFrm_Select::reject);
}

void TFrm_Select::showEvent(QShowEvent* e) {
  // Cleared on every show, so a cancel after an earlier successful Select does not hand back the
  // old server.
  chosen_ = false;
  QDialog::showEvent(e);
}

void TFrm_Select::ProvinceChosen(int row) {
  // Row -1 comes from a cleared list; filling_ marks rows set by the code itself.
  if (filling_ || row < 0) return;
  // The companies are refilled only when the selection takes the province.
  if (sel_.ChooseProvince(row)) ShowCompanies();
}

void TFrm_Select::CompanyChosen(int row) {
  if (filling_ || row < 0) return;
  sel_.ChooseCompany(row);  // a missing server file just leaves the grid empty
  ShowServers();
}

void TFrm_Select::SearchTyped(const QString& text) {
  // found_ keeps the matches in drop-down order, so a drop-down row indexes straight into it.
  found_ = sel_.Search(Typed(text));
  dropDown_->clear();
  for (const FuturesCompany& c : found_) dropDown_->addItem(Shown(c.name));
  dropDown_->setVisible(!found_.empty());
}

void TFrm_Select::FoundChosen(int row) {
  // Guards against a row outside found_, such as -1.
  if (row < 0 || static_cast<size_t>(row) >= found_.size()) return;
  const FuturesCompany c = found_[static_cast<size_t>(row)];
  dropDown_->setVisible(false);
  // setText does not emit textEdited, so this does not run SearchTyped again or replace found_.
  search_->setText(Shown(c.name));
  // Goes on when ChooseFound failed but some company is still current.
  if (!sel_.ChooseFound(c).ok() && sel_.company() < 0) return;
  // The province list follows the company found.
  filling_ = true;
  // With filling_ raised, moving the province row does not call ProvinceChosen, which would pass
  // the row to ChooseProvince a second time.
  const auto& ps = sel_.provinces();
  for (size_t i = 0; i < ps.size(); ++i)
    if (ps[i].number == c.province) provinces_->setCurrentRow(static_cast<int>(i));
  filling_ = false;
  ShowCompanies();
}

void TFrm_Select::ShowCompanies() {
  filling_ = true;
  companies_->clear();
  for (const FuturesCompany& c : sel_.companies()) companies_->addItem(Shown(c.name));
  // company() may be -1, which leaves no row current.
  companies_->setCurrentRow(sel_.company());
  filling_ = false;
  ShowServers();
}

void TFrm_Select::ShowServers() {
  const auto& list = sel_.servers();
  // clearContents deletes the items but keeps the rows; setRowCount then trims or grows the grid
  // to the list.
  servers_->clearContents();
  servers_->setRowCount(static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const TradeServer& s = list[i];
    const int r = static_cast<int>(i);
    servers_->setItem(r, 0, Cell(Shown(s.name)));
    servers_->setItem(r, 1, Cell(Shown(s.address)));
    servers_->setItem(r, 2, Cell(QString::number(s.port)));
    servers_->setItem(r, 3, Cell(Shown(s.broker)));
    servers_->setItem(r, 4, Cell(QString::number(s.futuresType)));
  }
  // The first server is preselected so Select works without a click; with an empty list currentRow
  // stays -1 and Pick decides.
  if (!list.empty()) servers_->selectRow(0);
}

void TFrm_Select::Select() {
  AccountDraft d;
  if (!sel_.Pick(servers_->currentRow(), &d)) return;  // nothing chosen: the dialog stays
  choice_ = d;
  chosen_ = true;
  accept();
}

// Only the four server fields are written, so an account, password or remark already in the draft
// is kept; false when the last showing ended without Select.
bool TFrm_Select::TakeChoice(AccountDraft* draft) const {
  if (!chosen_) return false;
  draft->address = choice_.address;
  draft->port = choice_.port;
  draft->broker = choice_.broker;
  draft->futuresType = choice_.futuresType;
  return true;
}

}  // namespace kx::relay::ui
