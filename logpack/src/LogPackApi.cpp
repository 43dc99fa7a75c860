#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "logpack/CLogPackDlg.h"
#include "logpack/LogPack.h"
#include "logpack/LogUsers.h"
#include "platform/Library.h"

namespace {

// The folder of the program that loaded the library, taken once at load.
const std::string& ProgramFolder() {
  static const std::string folder = platform::ProgramDir();
  return folder;
}
// The dialog starts on the day the library was loaded.
const QDate& StartDay() {
  static const QDate day = QDate::currentDate();
  return day;
}
[[maybe_unused]] const bool kStartTaken = !ProgramFolder().empty() && StartDay().isValid();

bool DisplayAvailable() {
  // Without any of these Qt would abort the process instead of failing.
  return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

LOGPACK_API int AddLogUsers(const char* displayName, const char* folderName) {
  if (!displayName || !folderName) return 0;
  return kx::logpack::LogUserList::Process().Add(displayName, folderName) ? 1 : 0;
}

LOGPACK_API int ShowDlg(void* callerWindow, void** dialogWindow) {
  if (dialogWindow) *dialogWindow = nullptr;
  // A host without a QApplication gets one of the library's own for the length of this call:
  // made on the calling thread, which runs it, and gone before ShowDlg returns, so none is
  // left behind for an unload of the library or the process's static destruction.
  std::unique_ptr<QApplication> own;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    if (QCoreApplication::instance() || !DisplayAvailable()) return kx::logpack::kResultNone;
    static int argc = 1;
    static char name[] = "LogPack";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
    app = own.get();
  }
  if (QThread::currentThread() != app->thread()) return kx::logpack::kResultNone;

  int result = kx::logpack::kResultNone;
  {
    kx::logpack::LogPackConfig config;
    config.programFolder = ProgramFolder();
    config.users = kx::logpack::LogUserList::Process().Snapshot();
    config.day = StartDay();
    config.caller = static_cast<QObject*>(callerWindow);  // the caller passes a QObject* as void*
    kx::logpack::CLogPackDlg dlg(std::move(config));
    if (dialogWindow) *dialogWindow = static_cast<QWidget*>(&dlg);

    QEventLoop loop;
    QObject::connect(&dlg, &kx::logpack::CLogPackDlg::Ended, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    dlg.show();
    loop.exec();
    result = dlg.Result();
    if (dialogWindow) *dialogWindow = nullptr;
  }
  if (own) {
    // Whatever the dialog left for later deletion goes with the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    own.reset();
  }
  return result;
}
