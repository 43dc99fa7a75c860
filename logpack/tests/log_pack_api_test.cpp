/*
 * Checks the library's plain C entry points. AddLogUsers must register a user only when its folder
 * name is a single safe folder. The shared library must load by its Windows name and export both
 * AddLogUsers and ShowDlg. ShowDlg must run the dialog until it is closed. The dialog test closes
 * the window from a zero-delay timer that fires inside ShowDlg's own event loop, then checks for
 * exactly one closing notice and that the dialog pointer is cleared.
 */
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestTree.h"
#include "logpack/CLogPackDlg.h"
#include "logpack/LogPack.h"
#include "platform/Library.h"

namespace kx::logpack {
namespace {

// Each case pairs a display text and a folder with the expected return, 1 for registered and 0 for
// refused. Dot-dot, separators, absolute paths, a drive prefix, an empty folder and a null on
// either side are all refused.
TEST(LogPackApiTest, ShouldRegisterOnlyUsersWithSafeFolderNames) {
  struct Case {
    const char* display;
    const char* folder;
    int result;
  } cases[] = {
      {"Alice", "alice", 1},
      {"\xd5\xc5\xc8\xfd", "\xd5\xc5\xc8\xfd", 1},
      {"Up", "..", 0},
      {"Out", "..\\..\\x", 0},
      {"Abs", "/etc", 0},
      {"Drive", "c:x", 0},
      {"Empty", "", 0},
      {nullptr, "x", 0},
      {"x", nullptr, 0},
  };
  // The folder is streamed as the failure note; a null folder is replaced by "null" because
  // streaming a null const char* is undefined.
  for (const auto& c : cases) EXPECT_EQ(AddLogUsers(c.display, c.folder), c.result) << (c.folder ? c.folder : "null");
}

TEST(LogPackApiTest, ShouldBeLoadableByItsWindowsNameWithBothOperations) {
  std::string err;
  // When lib comes back null, err holds the reason, which the assertion prints.
  void* lib = platform::LoadLibraryByName("LogPack.dll", {}, &err);
  ASSERT_NE(lib, nullptr) << err;
  using AddFn = int (*)(const char*, const char*);
  auto add = reinterpret_cast<AddFn>(platform::GetProc(lib, "AddLogUsers"));
  ASSERT_NE(add, nullptr);
  EXPECT_NE(platform::GetProc(lib, "ShowDlg"), nullptr);
  // Called through the looked-up pointer, the function acts like the direct call: a plain folder
  // gives 1 and ".." gives 0.
  EXPECT_EQ(add("Loaded", "loaded"), 1);
  EXPECT_EQ(add("Loaded", ".."), 0);
  platform::FreeLibraryHandle(lib);
}

// Counts the closing notices the dialog sends to its caller.
class Caller : public QObject {
 public:
  int closing = 0;
  // Every event still goes on to QObject::event, so counting the notice does not swallow it.
  bool event(QEvent* e) override {
    if (e->type() == kMsgDialogClosing) ++closing;
    return QObject::event(e);
  }
};

TEST(LogPackApiTest, ShouldRunTheDialogUntilItIsCancelled) {
  testing::EnsureQtApp();
  AddLogUsers("Listed", "listed");
  Caller caller;
  // ShowDlg fills this in while the dialog is up and must leave it null once it returns.
  void* dialog = nullptr;
  QString title;
  // Runs inside ShowDlg's own loop, once the dialog is up.
  QTimer::singleShot(0, [&] {
    auto* w = static_cast<QWidget*>(dialog);
    ASSERT_NE(w, nullptr);
    title = w->windowTitle();
    w->close();
  });
  // Returns only after the timer has closed the window; a dialog closed without exporting gives 0.
  EXPECT_EQ(ShowDlg(&caller, &dialog), 0);
  EXPECT_EQ(caller.closing, 1);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_EQ(title, QString::fromUtf8("导出日志"));
}

}  // namespace
}  // namespace kx::logpack
