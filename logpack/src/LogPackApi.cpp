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

QApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  if (QCoreApplication::instance() || !DisplayAvailable()) return nullptr;
  static int argc = 1;
  static char name[] = "LogPack";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> own(new QApplication(argc, argv));
  return own.get();
}

}  // namespace

LOGPACK_API int AddLogUsers(const char* displayName, const char* folderName) {
  if (!displayName || !folderName) return 0;
  return kx::logpack::LogUserList::Process().Add(displayName, folderName) ? 1 : 0;
}

LOGPACK_API int ShowDlg(void* callerWindow, void** dialogWindow) {
  QApplication* app = EnsureApplication();
  if (!app || QThread::currentThread() != app->thread()) return kx::logpack::kResultNone;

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
  int result = dlg.Result();
  if (dialogWindow) *dialogWindow = nullptr;
  return result;
}
