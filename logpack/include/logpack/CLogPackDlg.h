// The log export dialog: a day, the users to include, and an export that ends the dialog.
#pragma once
#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "logpack/LogExport.h"
#include "logpack/LogUsers.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

class QDateEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace kx::logpack {

// Posted by the worker to the dialog when an export has ended.
inline constexpr QEvent::Type kMsgExportEnded = static_cast<QEvent::Type>(3527);
// Sent to the caller's window when the dialog is closing.
inline constexpr QEvent::Type kMsgDialogClosing = static_cast<QEvent::Type>(3526);

// Asks for the archive's path: (parent, title, start folder, default name) -> chosen path,
// empty when the user cancelled.
using SaveFileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

struct LogPackConfig {
  std::string programFolder;
  std::vector<UserEntry> users;
  QDate day = QDate::currentDate();
  QObject* caller = nullptr;  // receives kMsgDialogClosing; may be null
  SaveFileChooser chooser;    // null: the system's save-file dialog
  uint32_t entryWaitMs = 20;
};

class CLogPackDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kNoUsersShrink = 100;  // pixels the window loses without a user list

  explicit CLogPackDlg(LogPackConfig config, QWidget* parent = nullptr);
  // Cancels a running export and waits for its worker.
  ~CLogPackDlg() override;

  // 0 closed or cancelled before an export ended, else the export's ExportResult.
  int Result() const { return result_; }
  const std::vector<UserEntry>& Users() const { return config_.users; }
  const ExportOutcome& Outcome() const { return outcome_; }
  bool Ending() const { return ending_; }

  QDateEdit* DatePicker() const { return date_; }
  QListWidget* UserList() const { return list_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* Status() const { return status_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void OnExport();
  void OnCancel();
  // One timer tick: the bar advances by 10 and starts again after 100 (activity, not progress).
  void OnTick();

 signals:
  // The dialog has closed; ShowDlg's loop ends on it.
  void Ended();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void OnItemChanged(QListWidgetItem* item);
  void StopWorker();
  void End();

  LogPackConfig config_;
  int result_ = kResultNone;
  ExportOutcome outcome_;
  bool cancelRequested_ = false;
  bool ending_ = false;

  platform::Event cancelEvent_{true, false};  // reset for every export
  platform::Thread worker_;

  QDateEdit* date_ = nullptr;
  QListWidget* list_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer timer_;
};

}  // namespace kx::logpack
