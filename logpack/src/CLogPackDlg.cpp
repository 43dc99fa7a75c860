/*
 * Builds the export dialog with fixed widget positions, runs one export at a time on a worker
 * thread, and ends the dialog once that export finishes or the user cancels. OnExport asks for a
 * path, copies the day and users into an ExportRequest and starts the worker. The worker calls
 * RunExport and posts its outcome back as an ExportEndedEvent; event() joins the worker, records
 * the outcome and calls End. The Cancel button, Escape and closing the window all reach OnCancel,
 * which sets the cancel event and joins the worker before ending. ending_ makes End run once and
 * turns late worker events and further clicks into no-ops.
 */
#include "logpack/CLogPackDlg.h"

#include <QCloseEvent>
#include <algorithm>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include "LogPackTexts.h"
#include "logpack/LogCollector.h"
#include "platform/Encoding.h"

namespace kx::logpack {

namespace {

// Texts are kept as GBK bytes everywhere and converted to UTF-8 only when shown.
QString Shown(const std::string& gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

// Carries the worker's outcome to the dialog's thread.
class ExportEndedEvent : public QEvent {
 public:
  // The event owns its own outcome, so the worker's local can go away once it is posted; Qt
  // deletes a posted event after dispatching it.
  explicit ExportEndedEvent(ExportOutcome o) : QEvent(kMsgExportEnded), outcome(std::move(o)) {}
  ExportOutcome outcome;
};

// Used when the config gives no chooser. Returns the first selected file, or an empty string when
// the dialog is not accepted; a name typed without an extension gets ".zip" from setDefaultSuffix.
QString SystemChooser(QWidget* parent, const QString& title, const QString& folder, const QString& name) {
  QFileDialog dlg(parent, title, QDir(folder).filePath(name), QStringLiteral("(*.zip) (*.zip);;(*.*) (*)"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("zip"));
  return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

// Layout of the dialog template; without users the list goes and everything below moves up.
constexpr int kWidth = 320, kHeight = 250;
// Without users, both buttons and the window height drop by kNoUsersShrink: the buttons move from
// 214 to 114 and the height from 250 to 150.
constexpr int kListTop = 100, kButtonsTop = 214;

}  // namespace

CLogPackDlg::CLogPackDlg(LogPackConfig config, QWidget* parent) : QDialog(parent), config_(std::move(config)) {
  setWindowTitle(Shown(text::kTitle));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  // Closing only hides the dialog, so Result, Users and Outcome stay readable after Ended.
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* label = new QLabel(Shown(text::kDateLabel), this);
  label->setGeometry(16, 16, 110, 22);
  date_ = new QDateEdit(config_.day, this);
  date_->setCalendarPopup(true);
  date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  date_->setGeometry(130, 16, 174, 22);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setGeometry(16, 50, 288, 16);
  progress_->hide();

  status_ = new QLabel(this);
  status_->setAlignment(Qt::AlignCenter);
  status_->setGeometry(16, 72, 288, 20);

  // Row i of the list stands for config_.users[i]; OnItemChanged depends on this order.
  list_ = new QListWidget(this);
  list_->setGeometry(16, kListTop, 288, 104);
  for (const auto& u : config_.users) {
    auto* item = new QListWidgetItem(Shown(u.display), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(u.chosen ? Qt::Checked : Qt::Unchecked);
  }

  export_ = new QPushButton(Shown(text::kExport), this);
  cancel_ = new QPushButton(Shown(text::kCancel), this);
  export_->setDefault(true);
  int shrink = config_.users.empty() ? kNoUsersShrink : 0;
  export_->setGeometry(72, kButtonsTop - shrink, 80, 26);
  cancel_->setGeometry(168, kButtonsTop - shrink, 80, 26);
  list_->setVisible(!config_.users.empty());
  setFixedSize(kWidth, kHeight - shrink);

  connect(export_, &QPushButton::clicked, this, &CLogPackDlg::OnExport);
  connect(cancel_, &QPushButton::clicked, this, &CLogPackDlg::OnCancel);
  // A new day makes the status of an earlier export stale.
  connect(date_, &QDateEdit::dateChanged, this, [this] { status_->clear(); });
  connect(list_, &QListWidget::itemChanged, this, &CLogPackDlg::OnItemChanged);
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, &CLogPackDlg::OnTick);
}

CLogPackDlg::~CLogPackDlg() { StopWorker(); }

void CLogPackDlg::OnItemChanged(QListWidgetItem* item) {
  // row() gives -1 for an item not in the list, and the bounds check ignores it.
  int row = list_->row(item);
  if (row >= 0 && static_cast<size_t>(row) < config_.users.size())
    config_.users[static_cast<size_t>(row)].chosen = item->checkState() == Qt::Checked ? 1 : 0;
}

// With the 500 ms timer the bar climbs 0, 10 … 100, then 110 wraps to 0, so a full sweep takes 11
// ticks, or 5.5 s.
void CLogPackDlg::OnTick() {
  int pos = std::max(progress_->value(), 0) + 10;  // a reset bar reads -1
  progress_->setValue(pos > 100 ? 0 : pos);  // shows activity, not progress
}

void CLogPackDlg::OnExport() {
  // Only one export runs at a time, and none starts once the dialog is ending.
  if (ending_ || worker_.Running()) return;
  status_->clear();
  QDate day = date_->date();
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  SaveFileChooser choose = config_.chooser ? config_.chooser : SystemChooser;
  QString chosen = choose(this, Shown(text::kSaveTitle), desktop, QStringLiteral("LogPack.zip"));
  // The chooser runs a nested event loop in which the dialog may be cancelled, so ending_ is
  // checked again to keep a worker from starting after End.
  if (chosen.isEmpty() || ending_) return;

  ExportRequest req;
  req.programFolder = config_.programFolder;
  req.dayText = DayText(day.year(), day.month(), day.day());
  // The worker gets its own copy of the users and paths, so changes in the list do not affect a
  // running export.
  req.users = config_.users;
  // Paths are kept as the bytes the file system uses.
  req.archivePath = std::filesystem::path(QFile::encodeName(chosen).toStdString());
  req.entryWaitMs = config_.entryWaitMs;

  export_->setEnabled(false);
  // Cleared before each start, so the worker begins with no cancel pending.
  cancelEvent_.Reset();
  progress_->setValue(0);
  timer_.start();
  progress_->show();
  // The worker never waits for the dialog: it only posts its outcome, so a cancel that joins
  // it cannot deadlock.
  worker_.Start([this, req = std::move(req)] {
    // Runs on the worker thread; from the dialog it uses only cancelEvent_ and the dialog as the
    // event target.
    ExportOutcome o = RunExport(req, cancelEvent_);
    // postEvent queues the outcome for the dialog's thread, where event() picks it up.
    QCoreApplication::postEvent(this, new ExportEndedEvent(std::move(o)));
  }, "LogPackExport");
}

bool CLogPackDlg::event(QEvent* e) {
  if (e->type() != kMsgExportEnded) return QDialog::event(e);
  // OnCancel has already joined the worker, so this late outcome is dropped.
  if (ending_) return true;  // the dialog was cancelled meanwhile
  // The worker posts as its last step, so this join only waits for the thread to exit.
  worker_.Join();
  outcome_ = static_cast<ExportEndedEvent*>(e)->outcome;
  timer_.stop();
  // The bar only showed activity: where the timer left it says nothing about the outcome, so
  // an ended export shows it full, and any other end empties it.
  if (outcome_.result == kResultExported && !outcome_.cancelled)
    progress_->setValue(progress_->maximum());
  else
    progress_->reset();
  // A cancelled outcome leaves result_ at kResultNone and shows no status.
  if (!outcome_.cancelled) {
    progress_->hide();
    status_->setText(Shown(outcome_.status));
    result_ = outcome_.result;
  }
  End();
  return true;
}

// Does nothing when no worker runs. Otherwise it sets the cancel event and blocks until RunExport
// returns at its next cancel check.
void CLogPackDlg::StopWorker() {
  if (!worker_.Running()) return;
  cancelEvent_.Set();
  worker_.Join();
}

void CLogPackDlg::OnCancel() {
  if (ending_) return;
  cancelRequested_ = true;
  StopWorker();
  timer_.stop();
  progress_->reset();
  End();
}

// Escape reaches reject(), so it cancels in the same way as the button.
void CLogPackDlg::reject() { OnCancel(); }

void CLogPackDlg::closeEvent(QCloseEvent* e) {
  // When an export or a cancel has already ended the dialog, End is not run a second time.
  if (!ending_) OnCancel();
  e->accept();
}

// sendEvent delivers synchronously, so the caller handles kMsgDialogClosing before the dialog
// hides and emits Ended.
void CLogPackDlg::End() {
  ending_ = true;
  if (config_.caller) {
    QEvent closing(kMsgDialogClosing);
    QCoreApplication::sendEvent(config_.caller, &closing);
  }
  hide();
  emit Ended();
}

}  // namespace kx::logpack
