// The library as a host without Qt uses it: loaded by name, its dialog shown and closed, and
// unloaded, twice in one process. The library must make its own application on the calling
// thread and tear it down before ShowDlg returns, so nothing of it is left for the unload or
// for the process's static destruction. This program never makes an application itself.
#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Library.h"

namespace {

// What the application the library made looked like, seen from inside it.
struct Seen {
  std::atomic<int> apps{0};
  std::atomic<bool> onCallingThread{false};
  std::atomic<bool> dialogClosed{false};
};
Seen g_seen;
std::atomic<std::thread::id> g_callingThread;

// Closes the library's dialog once it is up (retrying while it is not shown yet).
void CloseDialogWhenShown(int triesLeft) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (d && d->isVisible()) {
      g_seen.dialogClosed = true;
      d->close();
      return;
    }
  }
  if (triesLeft > 0) QTimer::singleShot(10, QCoreApplication::instance(), [triesLeft] { CloseDialogWhenShown(triesLeft - 1); });
}

// Runs in the constructor of every application made in this process.
void OnApplicationMade() {
  ++g_seen.apps;
  g_seen.onCallingThread = std::this_thread::get_id() == g_callingThread.load();
  QTimer::singleShot(0, QCoreApplication::instance(), [] { CloseDialogWhenShown(3000); });
}
Q_COREAPP_STARTUP_FUNCTION(OnApplicationMade)

using ShowDlgFn = int (*)(void*, void**);

// Loads the library, shows and closes the dialog, unloads it.
void ShowOnce(const char* round) {
  SCOPED_TRACE(round);
  g_seen.apps = 0;
  g_seen.onCallingThread = false;
  g_seen.dialogClosed = false;
  g_callingThread = std::this_thread::get_id();
  std::string err;
  void* lib = platform::LoadLibraryByName("LogPack.dll", KX_LOGPACK_DIR, &err);
  ASSERT_NE(lib, nullptr) << err;
  auto show = reinterpret_cast<ShowDlgFn>(platform::GetProc(lib, "ShowDlg"));
  ASSERT_NE(show, nullptr);
  void* dialog = reinterpret_cast<void*>(1);
  EXPECT_EQ(show(nullptr, &dialog), 0);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_EQ(g_seen.apps.load(), 1);
  EXPECT_TRUE(g_seen.onCallingThread.load()) << "made on the thread that runs it";
  EXPECT_TRUE(g_seen.dialogClosed.load());
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "torn down before ShowDlg returns";
  platform::FreeLibraryHandle(lib);
}

TEST(LogPackLibraryTest, ShouldMakeAndTearDownItsOwnApplicationOnEveryShowAcrossLoads) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ShowOnce("first load");
  // A host may run its windows on a thread of its own.
  std::thread host([] { ShowOnce("second load, on another thread"); });
  host.join();
}

}  // namespace

// Font lookup keeps caches for the life of the process; under LeakSanitizer they are not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
