/*
 * Builds every widget once in the constructor and keeps pointers to them. Each editor button runs
 * a check, then a yes/no question, then the change through AccountEditing, and each result ends
 * with a Refresh. The timer pulls a RelayStatus from the feed and writes only the cells and lists
 * that changed. selected_ is the grid row last clicked that held an account; modify and delete act
 * on it, and -1 means none. settingBox_ marks when the code itself sets the save box, so the box's
 * toggled signal does not write the setting again.
 */
#include "relay/ui/TFrm_Main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "relay/config/RelayConfigTexts.h"
#include "relay/ui/TFrm_Select.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {
namespace {

// The cells can be selected but not edited, because the grids only display status.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

// Grids start with no rows and let one whole row be selected at a time. Callers set the rows.
QTableWidget* Grid(QWidget* parent, std::initializer_list<const char*> titles) {
  auto* g = new QTableWidget(0, static_cast<int>(titles.size()), parent);
  QStringList labels;
  for (const char* t : titles) labels << Shown(t);
  g->setHorizontalHeaderLabels(labels);
  g->verticalHeader()->setVisible(false);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return g;
}

QLineEdit* ReadOnlyLine(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

QLineEdit* Masked(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// Refills a list view with lines, keeping the newest in sight. Unchanged lines are left alone,
// so the operator's scrolling and selection survive the refresh.
void FillLines(QListWidget* list, std::vector<std::string>* shown, const std::vector<std::string>& lines) {
  // Nothing is touched when both the lines and the item count still match. The count check also
  // forces a refill when the list no longer holds what shown records.
  if (*shown == lines && list->count() == static_cast<int>(lines.size())) return;
  *shown = lines;
  list->clear();
  for (const std::string& l : lines) list->addItem(Shown(l));
  // Scrolled to the end, so the newest line is in view.
  list->scrollToBottom();
}

}  // namespace

TFrm_Main::TFrm_Main(AccountEditing& editing, StatusFeed feed, Prompter& prompter, TFrm_Select* select,
                     const std::string& version, QWidget* parent)
    : QMainWindow(parent), editing_(editing), feed_(std::move(feed)), prompter_(prompter), select_(select) {
  setWindowTitle(Shown(std::string(ui_text::kCaptionName) + "[" + version + "]"));
  notebook_ = new QTabWidget(this);
  notebook_->addTab(BuildMainPage(), "Main");
  notebook_->addTab(BuildQuotePage(), "Quote");
  notebook_->addTab(BuildThreadPage(), "Thread");
  setCentralWidget(notebook_);
  // Red text for the password warnings that ShowPasswordState puts in the status bar.
  statusBar()->setStyleSheet("color: red;");
  resize(1100, 720);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The timer stops itself while it runs, so a slow pass never piles up behind itself.
    timer_->stop();
    Refresh();
    // Restarting after the pass makes the interval count from the end of the pass, not from its
    // start.
    timer_->start();
  });
  // The password state shows at once, before the first timer pass.
  ShowPasswordState();
}

QWidget* TFrm_Main::BuildMainPage() {
  auto* page = new QWidget(this);

  auto* accountsGroup = new QGroupBox(Shown(ui_text::kGroupAccounts), page);
  // Created without titles. The column count and titles come from the account grid constants just
  // below.
  accounts_ = Grid(accountsGroup, {});
  accounts_->setColumnCount(kAccountGridColumns);
  QStringList titles;
  for (const char* t : kAccountGridTitles) titles << Shown(t);
  accounts_->setHorizontalHeaderLabels(titles);
  // The grid has a fixed number of rows. Refresh fills them, and rows with no account stay blank.
  accounts_->setRowCount(kAccountRows);
  for (int c = 0; c < kAccountGridColumns; ++c) accounts_->setColumnWidth(c, kAccountGridWidths[c]);
  for (int r = 0; r < kAccountRows; ++r) accounts_->setRowHeight(r, 20);
  // Leaves room for every 20-pixel row plus the header and a 4-pixel margin, so all rows show
  // without scrolling.
  accounts_->setMinimumHeight(20 * kAccountRows + accounts_->horizontalHeader()->sizeHint().height() + 4);
  // A click anywhere in a row selects by row; the column is ignored.
  connect(accounts_, &QTableWidget::cellClicked, this, [this](int row, int) { AccountClicked(row); });
  (new QVBoxLayout(accountsGroup))->addWidget(accounts_);

  auto* editorGroup = new QGroupBox(Shown(ui_text::kGroupEditor), page);
  (new QVBoxLayout(editorGroup))->addWidget(BuildEditor());

  eventTabs_ = new QTabWidget(page);
  connectionLog_ = new QListWidget(eventTabs_);
  clientMessages_ = new QListWidget(eventTabs_);
  eventTabs_->addTab(connectionLog_, Shown(ui_text::kTabConnectionLog));
  eventTabs_->addTab(clientMessages_, Shown(ui_text::kTabClientMessages));

  auto* memoryGroup = new QGroupBox(Shown(ui_text::kGroupMemory), page);
  auto* memoryLayout = new QVBoxLayout(memoryGroup);
  // One read-only line for each of the kMemoryLines entries of memory_.
  for (auto& line : memory_) {
    line = ReadOnlyLine(memoryGroup);
    memoryLayout->addWidget(line);
  }

  auto* left = new QVBoxLayout;
  left->addWidget(accountsGroup);
  left->addWidget(editorGroup);
  left->addWidget(eventTabs_, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(memoryGroup);
  right->addWidget(BuildSettings());
  right->addStretch();
  auto* columns = new QHBoxLayout(page);
  // The left column gets three parts of the width and the right column one.
  columns->addLayout(left, 3);
  columns->addLayout(right, 1);
  return page;
}

QWidget* TFrm_Main::BuildEditor() {
  auto* w = new QWidget(this);
  // Address and port can't be typed. They come from an account that was clicked or from the server
  // chosen.
  address_ = ReadOnlyLine(w);
  port_ = ReadOnlyLine(w);
  for (QLineEdit* e : {address_, port_}) {
    e->setPlaceholderText(Shown(ui_text::kNoTyping));
    e->setToolTip(Shown(ui_text::kNoTyping));
  }
  account_ = new QLineEdit(w);
  password_ = Masked(w);
  used_ = new QComboBox(w);
  // Index 0 is "否" and index 1 is "是", matching the used values 0 and 1 in FillEditor and Draft.
  used_->addItems({Shown(config_text::kNo), Shown(config_text::kYes)});
  broker_ = new QLineEdit(w);
  // The company code decides how the trade server's figures are taken; it comes with the
  // server chosen and is not typed.
  company_ = ReadOnlyLine(w);
  company_->setToolTip(Shown(ui_text::kNoTyping));
  remark_ = new QLineEdit(w);
  add_ = new QPushButton(Shown(ui_text::kAdd), w);
  modify_ = new QPushButton(Shown(ui_text::kModify), w);
  delete_ = new QPushButton(Shown(ui_text::kDelete), w);
  chooseServer_ = new QPushButton(Shown(ui_text::kChooseServerButton), w);
  changePassword_ = new QCheckBox(Shown(ui_text::kChangePassword), w);

  auto* g = new QGridLayout(w);
  auto label = [&](const char* t, int row, int col) { g->addWidget(new QLabel(Shown(t), w), row, col); };
  label(ui_text::kLabelAddress, 0, 0);
  g->addWidget(address_, 0, 1);
  label(ui_text::kLabelPort, 0, 2);
  g->addWidget(port_, 0, 3);
  label(ui_text::kLabelAccount, 1, 0);
  g->addWidget(account_, 1, 1);
  label(ui_text::kLabelPassword, 1, 2);
  g->addWidget(password_, 1, 3);
  label(ui_text::kLabelUsed, 2, 0);
  g->addWidget(used_, 2, 1);
  label(ui_text::kLabelBroker, 2, 2);
  g->addWidget(broker_, 2, 3);
  label(ui_text::kLabelProfitMode, 3, 0);
  g->addWidget(company_, 3, 1);
  label(ui_text::kLabelRemark, 3, 2);
  g->addWidget(remark_, 3, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(modify_);
  buttons->addWidget(delete_);
  buttons->addWidget(chooseServer_);
  buttons->addWidget(changePassword_);
  buttons->addStretch();
  // The button row spans all four grid columns in row 4.
  g->addLayout(buttons, 4, 0, 1, 4);

  connect(add_, &QPushButton::clicked, this, &TFrm_Main::AddAccount);
  connect(modify_, &QPushButton::clicked, this, &TFrm_Main::ModifyAccount);
  connect(delete_, &QPushButton::clicked, this, &TFrm_Main::DeleteAccount);
  connect(chooseServer_, &QPushButton::clicked, this, &TFrm_Main::ChooseServer);
  return w;
}

QWidget* TFrm_Main::BuildSettings() {
  auto* group = new QGroupBox(Shown(ui_text::kGroupSettings), this);
  savePasswords_ = new QCheckBox(Shown(config_text::kSavePasswords), group);
  startupLabel_ = new QLabel(group);
  oldStartup_ = Masked(group);
  newStartup_ = Masked(group);
  newStartupAgain_ = Masked(group);
  save_ = new QPushButton(Shown(ui_text::kSave), group);
  exit_ = new QPushButton(Shown(ui_text::kExit), group);
  auto* form = new QFormLayout;
  form->addRow(Shown(ui_text::kOldStartup), oldStartup_);
  form->addRow(Shown(ui_text::kNewStartup), newStartup_);
  form->addRow(Shown(ui_text::kNewStartupAgain), newStartupAgain_);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(savePasswords_);
  layout->addWidget(startupLabel_);
  layout->addLayout(form);
  layout->addWidget(save_);
  layout->addSpacing(12);
  layout->addWidget(exit_);
  connect(savePasswords_, &QCheckBox::toggled, this, &TFrm_Main::SavePasswordsToggled);
  connect(save_, &QPushButton::clicked, this, &TFrm_Main::SaveStartupPassword);
  connect(exit_, &QPushButton::clicked, this, &TFrm_Main::AskExit);
  return group;
}

QWidget* TFrm_Main::BuildQuotePage() {
  auto* page = new QWidget(this);
  // Nothing in the relay collects quotes: the page keeps its columns and stays empty.
  auto* refresh = new QPushButton(Shown(ui_text::kRefresh), page);
  // Disabled, since the page never gets any rows.
  refresh->setEnabled(false);
  quotes_ = Grid(page, {ui_text::kColExchange, ui_text::kColMarket, ui_text::kColContractCode,
                        ui_text::kColContractName, ui_text::kColLotSize, ui_text::kColLast, ui_text::kColBid,
                        ui_text::kColAsk, ui_text::kColLimitUp, ui_text::kColLimitDown,
                        ui_text::kColPrevSettle, ui_text::kColSettle});
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(refresh, 0, Qt::AlignLeft);
  layout->addWidget(quotes_);
  return page;
}

QWidget* TFrm_Main::BuildThreadPage() {
  auto* page = new QWidget(this);
  threadRefresh_ = new QPushButton(Shown(ui_text::kRefresh), page);
  threads_ = Grid(page, {ui_text::kColThreadName, ui_text::kColThreadState, ui_text::kColWorkState,
                         ui_text::kColWorkTime});
  threads_->setColumnWidth(0, 200);
  threads_->setColumnWidth(3, 160);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(threadRefresh_, 0, Qt::AlignLeft);
  layout->addWidget(threads_);
  // The thread page is filled only by this button; the timer's Refresh leaves it alone.
  connect(threadRefresh_, &QPushButton::clicked, this, [this] {
    if (feed_) ShowThreads(feed_());
  });
  return page;
}

void TFrm_Main::StartTimer(int intervalMs) {
  timer_->setInterval(intervalMs);
  // The first pass runs now, not after one interval.
  Refresh();
  timer_->start();
}

void TFrm_Main::Refresh() {
  // With no feed, the views stay as they are.
  if (!feed_) return;
  const RelayStatus v = feed_();
  for (int i = 0; i < kMemoryLines; ++i) memory_[i]->setText(Shown(v.memoryLines[static_cast<size_t>(i)]));
  // Rows beyond the accounts are cleared.
  for (int r = 0; r < kAccountRows; ++r)
    for (int c = 0; c < kAccountGridColumns; ++c) {
      QString text;
      // A row at or past the account count gets empty text. With 3 accounts, for example, rows 3
      // and up are cleared.
      if (static_cast<size_t>(r) < v.accounts.size())
        text = Shown(v.accounts[static_cast<size_t>(r)].cells[static_cast<size_t>(c)]);
      // A cell's item is created once and rewritten only when its text changed, so unchanged cells
      // keep their selection.
      QTableWidgetItem* item = accounts_->item(r, c);
      if (!item)
        accounts_->setItem(r, c, Cell(text));
      else if (item->text() != text)
        item->setText(text);
    }
  FillLines(connectionLog_, &shownEvents_, v.connectionEvents);
  FillLines(clientMessages_, &shownMessages_, v.clientMessages);
  // The status bar and the save box follow the settings on every pass.
  ShowPasswordState();
}

void TFrm_Main::ShowThreads(const RelayStatus& v) {
  // The row count follows the thread count; extra rows are dropped and each remaining row gets new
  // items.
  threads_->setRowCount(static_cast<int>(v.threads.size()));
  for (size_t i = 0; i < v.threads.size(); ++i) {
    const ThreadRow& t = v.threads[i];
    const int r = static_cast<int>(i);
    threads_->setItem(r, 0, Cell(Shown(t.name)));
    threads_->setItem(r, 1, Cell(Shown(t.state)));
    threads_->setItem(r, 2, Cell(Shown(t.work)));
    // Milliseconds since the thread's last pass, shown as a plain number.
    threads_->setItem(r, 3, Cell(QString::number(t.sinceLastPassMs)));
  }
}

void TFrm_Main::ShowPasswordState() {
  // A relay anyone may start, or passwords anyone holding the file may read, stay in sight.
  const std::string warning = editing_.Warning();
  if (warning.empty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(Shown(warning));
  const bool set = editing_.HasStartupPassword();
  startupLabel_->setText(Shown(set ? ui_text::kStartupSet : ui_text::kStartupNotSet));
  // Blue when a start-up password is set, red when none is.
  startupLabel_->setStyleSheet(set ? "color: blue;" : "color: red;");
  // Setting the box emits toggled. The flag makes SavePasswordsToggled ignore that signal; without
  // it every refresh would write the setting back.
  settingBox_ = true;
  savePasswords_->setChecked(editing_.CipherSave());
  settingBox_ = false;
}

void TFrm_Main::AccountClicked(int row) {
  // A row past the account list gives nullopt.
  std::optional<AccountConfig> a = editing_.Account(row);
  if (!a) return;  // an empty row selects nothing new
  // The grid row number is used as the account index for modify and delete.
  selected_ = row;
  FillEditor(*a);
}

void TFrm_Main::FillEditor(const AccountConfig& a) {
  address_->setText(Shown(a.address));
  port_->setText(QString::number(a.port));
  account_->setText(Shown(a.account));
  password_->setText(Shown(a.password));
  // A used value of 1 shows "是"; any other value shows "否".
  used_->setCurrentIndex(a.used == 1 ? 1 : 0);
  broker_->setText(Shown(a.broker));
  company_->setText(QString::number(a.futuresType));
  remark_->setText(Shown(a.remark));
  // Unticked on every fill, so the box never carries over from the account shown before.
  changePassword_->setChecked(false);
}

AccountDraft TFrm_Main::Draft() const {
  AccountDraft d;
  d.address = Typed(address_->text());
  // The port stays text here; the model's checks decide whether it is valid.
  d.port = Typed(port_->text());
  d.account = Typed(account_->text());
  d.password = Typed(password_->text());
  d.used = used_->currentIndex() == 1 ? 1 : 0;
  d.broker = Typed(broker_->text());
  bool ok = false;
  // An empty or non-numeric company field gives 0. For example, "" gives 0 and "3" gives 3.
  const int code = company_->text().toInt(&ok);
  d.futuresType = ok ? code : 0;
  d.remark = Typed(remark_->text());
  d.changePassword = changePassword_->isChecked();
  return d;
}

void TFrm_Main::ShowResult(const ConfigResult& r) {
  // An empty text shows no message, but the refresh still runs.
  if (!r.text.empty()) prompter_.Inform(this, r.text);
  Refresh();
}

void TFrm_Main::AddAccount() {
  const AccountDraft d = Draft();
  // The check runs first, so a refusal is shown without asking anything. "否" then leaves
  // everything as it was, without a refresh.
  ConfigResult r = editing_.CheckAdd(d);
  if (!r.ok()) return ShowResult(r);
  if (!prompter_.Ask(this, config_text::kConfirmAdd)) return;
  ShowResult(editing_.Add(d));
}

void TFrm_Main::ModifyAccount() {
  const AccountDraft d = Draft();
  // When nothing is selected, -1 is passed on, and CheckModify decides what happens.
  ConfigResult r = editing_.CheckModify(selected_, d);
  if (!r.ok()) return ShowResult(r);
  if (!prompter_.Ask(this, config_text::kConfirmModify)) return;
  ShowResult(editing_.Modify(selected_, d));
}

void TFrm_Main::DeleteAccount() {
  ConfigResult r = editing_.CheckDelete(selected_);
  if (!r.ok()) return ShowResult(r);
  if (!prompter_.Ask(this, config_text::kConfirmDelete)) return;
  r = editing_.Delete(selected_);
  // The positions after it moved up: nothing stays selected.
  if (r.ok()) selected_ = -1;
  ShowResult(r);
}

void TFrm_Main::ChooseServer() {
  if (!select_) return;
  // Cancel or closing the dialog leaves the editor as it was.
  if (select_->exec() != QDialog::Accepted) return;
  AccountDraft d;
  if (!select_->TakeChoice(&d)) return;
  // Only address, port, broker and company change; account, password and remark keep what was
  // typed.
  address_->setText(Shown(d.address));
  port_->setText(Shown(d.port));
  broker_->setText(Shown(d.broker));
  company_->setText(QString::number(d.futuresType));
}

void TFrm_Main::SaveStartupPassword() {
  const ConfigResult r = editing_.SaveStartupPassword(Typed(oldStartup_->text()), Typed(newStartup_->text()),
                                                      Typed(newStartupAgain_->text()));
  if (!r.text.empty()) prompter_.Inform(this, r.text);
  // The fields are cleared only on success; after a refusal they stay so they can be corrected.
  if (r.ok()) {
    oldStartup_->clear();
    newStartup_->clear();
    newStartupAgain_->clear();
    const std::string w = editing_.Warning();
    // A warning that still applies is shown as a message at once, in addition to the status bar.
    if (!w.empty()) prompter_.Inform(this, w);
  }
  ShowPasswordState();
}

void TFrm_Main::SavePasswordsToggled(bool on) {
  // Ignores the signal raised by ShowPasswordState's own setChecked.
  if (settingBox_) return;
  const ConfigResult r = editing_.SetCipherSave(on);
  if (!r.text.empty()) prompter_.Inform(this, r.text);
  if (r.ok()) {
    const std::string w = editing_.Warning();
    if (!w.empty()) prompter_.Inform(this, w);
  }
  // The box shows what the file holds, also after a refusal.
  ShowPasswordState();
  Refresh();
}

void TFrm_Main::AskExit() {
  // "否" keeps everything running.
  if (!prompter_.Ask(this, ui_text::kConfirmExit)) return;
  // Stopped before the handler, so no further refresh pass starts during the exit.
  timer_->stop();
  if (onExit_) onExit_();
}

void TFrm_Main::BringForward() {
  // A minimised or hidden window is restored first, because raising it alone would not bring it
  // into view.
  if (isMinimized() || !isVisible()) showNormal();
  raise();
  activateWindow();
}

void TFrm_Main::RequestBringForward() {
  // Queued, so BringForward runs on the window's thread whichever thread asks.
  QMetaObject::invokeMethod(this, &TFrm_Main::BringForward, Qt::QueuedConnection);
}

void TFrm_Main::closeEvent(QCloseEvent* e) {
  // Closing only minimises: the relay keeps serving its client.
  e->ignore();
  showMinimized();
}

}  // namespace kx::relay::ui
