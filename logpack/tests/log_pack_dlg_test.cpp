/*
 * Drives CLogPackDlg through its accessors. The tests cover the layout with and without users,
 * check boxes mirrored into Users(), a full export to a zip, a day with no logs, and a cancelled
 * save dialog. They also cover Cancel and close, a screenshot, cancelling an export while its
 * worker runs, and the bar's tick cycle. The fixture builds each LogPackConfig from a temporary
 * program folder, a fixed day, a CallerWindow that counts closing notices, and a chooser stub.
 * Export tests click Export, tick the bar by hand, then run the event loop in WaitEnded until the
 * dialog emits Ended.
 */
#include <QCoreApplication>
#include <QDateEdit>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "LogPackTexts.h"
#include "TestTree.h"
#include "logpack/CLogPackDlg.h"
#include "platform/Encoding.h"

namespace kx::logpack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Dialog texts are stored as GBK bytes, while widgets hold UTF-8, so expectations go through the
// same conversion.
QString Shown(const char* gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

// Counts the closing notices the dialog sends to its caller.
class CallerWindow : public QObject {
 public:
  int closing = 0;
  bool event(QEvent* e) override {
    if (e->type() == kMsgDialogClosing) ++closing;
    return QObject::event(e);
  }
};

class LogPackDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }

  // The chooser stands in for the save-file dialog. It ignores the parent and the third argument,
  // records the title and the suggested name, and returns chosen; an empty chosen plays a
  // cancelled dialog.
  LogPackConfig Config(std::vector<UserEntry> users, const QString& chosen) {
    LogPackConfig c;
    c.programFolder = program_.path().string();
    c.users = std::move(users);
    // This fixed day matches the 20260307 file names that the export tests write.
    c.day = QDate(2026, 3, 7);
    c.caller = &caller_;
    c.chooser = [this, chosen](QWidget*, const QString& title, const QString&, const QString& name) {
      askedTitle_ = title;
      askedName_ = name;
      return chosen;
    };
    // No wait between archive entries keeps exports short; the concurrency test raises it.
    c.entryWaitMs = 0;
    return c;
  }

  // Runs the event loop until the dialog ends; the guard only keeps a broken build from hanging.
  static void WaitEnded(CLogPackDlg& dlg) {
    // Ended may already have been emitted, and without this check the loop could sit until the
    // 60-second guard fires.
    if (dlg.Ending()) return;
    QEventLoop loop;
    QObject::connect(&dlg, &CLogPackDlg::Ended, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Each test gets fresh, empty program and target folders.
  TempFolder program_, target_;
  CallerWindow caller_;
  QString askedTitle_, askedName_;
};

TEST_F(LogPackDlgTest, ShouldHideTheUserListAndShrinkByOneHundredPixelsWithoutUsers) {
  // The two dialogs differ only in the user list, so the height and both button positions differ
  // by exactly the list's 100 pixels.
  CLogPackDlg with(Config({{"Alice", "alice", 1}}, {}));
  CLogPackDlg without(Config({}, {}));
  EXPECT_FALSE(with.UserList()->isHidden());
  EXPECT_TRUE(without.UserList()->isHidden());
  EXPECT_EQ(with.height() - without.height(), 100);
  EXPECT_EQ(with.ExportButton()->y() - without.ExportButton()->y(), 100);
  EXPECT_EQ(with.CancelButton()->y() - without.CancelButton()->y(), 100);
  // The bar stays hidden until an export starts.
  EXPECT_TRUE(without.Progress()->isHidden());
  EXPECT_EQ(without.windowTitle(), Shown(text::kTitle));
  EXPECT_EQ(without.ExportButton()->text(), Shown(text::kExport));
  EXPECT_EQ(without.CancelButton()->text(), Shown(text::kCancel));
}

TEST_F(LogPackDlgTest, ShouldListUsersCheckedAndFollowTheirCheckBoxes) {
  CLogPackDlg dlg(Config({{"Alice", "alice", 1}, {"\xd5\xc5\xc8\xfd", "zs", 1}}, {}));
  ASSERT_EQ(dlg.UserList()->count(), 2);
  // The GBK display text is shown converted to UTF-8.
  EXPECT_EQ(dlg.UserList()->item(1)->text(), QString::fromUtf8("张三"));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(dlg.UserList()->item(i)->checkState(), Qt::Checked);
  // Unchecking in the list updates Users() at once, with chosen stored as 1 or 0.
  dlg.UserList()->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(dlg.Users()[0].chosen, 1);
  EXPECT_EQ(dlg.Users()[1].chosen, 0);
}

TEST_F(LogPackDlgTest, ShouldExportTheCheckedUsersAndCloseWithTheResult) {
  // The tree holds three logs for the day, the program's own and one per user; only alice stays
  // checked, so bob's log must not reach the archive.
  testing::WriteTree(program_.path(), {{"Log/20260307.log", "log"},
                                       {"Users/alice/Log/20260307.log", "alice"},
                                       {"Users/bob/Log/20260307.log", "bob"}});
  fs::path zip = target_ / "day.zip";
  CLogPackDlg dlg(Config({{"Alice", "alice", 1}, {"Bob", "bob", 1}}, QString::fromStdString(zip.string())));
  dlg.show();
  dlg.UserList()->item(1)->setCheckState(Qt::Unchecked);
  dlg.ExportButton()->click();
  // While the export runs, the Export button is disabled and the bar is shown.
  EXPECT_FALSE(dlg.ExportButton()->isEnabled());
  EXPECT_TRUE(dlg.Progress()->isVisible());
  // At ten per tick, three ticks leave the bar at 30 of 100, so the full bar checked after the end
  // must come from finishing.
  for (int i = 0; i < 3; ++i) dlg.OnTick();  // the timer left the bar a third full
  WaitEnded(dlg);
  EXPECT_EQ(dlg.Progress()->value(), dlg.Progress()->maximum()) << "an ended export shows the whole bar";
  EXPECT_EQ(askedTitle_, Shown(text::kSaveTitle));
  // The chooser is offered the fixed name LogPack.zip, not the path it returns.
  EXPECT_EQ(askedName_, QStringLiteral("LogPack.zip"));
  EXPECT_EQ(dlg.Result(), kResultExported) << dlg.Outcome().detail;
  EXPECT_EQ(dlg.Status()->text(), Shown(text::kExportDone));
  EXPECT_TRUE(dlg.Progress()->isHidden());
  EXPECT_EQ(caller_.closing, 1);
  EXPECT_TRUE(dlg.isHidden());
  EXPECT_EQ(testing::UnzipTestProblems(zip), "");
  // User logs are stored under MyUser/<folder>/ rather than Users/, and the program's Log folder
  // keeps its place.
  EXPECT_EQ(testing::ZipfileProblems(zip, {{"Log/20260307.log", "log"}, {"MyUser/alice/Log/20260307.log", "alice"}}), "");
}

TEST_F(LogPackDlgTest, ShouldEndWithNothingToExportForADayWithoutLogs) {
  // Only the previous day's log exists, so nothing matches 20260307.
  testing::WriteTree(program_.path(), {{"Log/20260306.log", "yesterday"}});
  CLogPackDlg dlg(Config({}, QString::fromStdString((target_ / "x.zip").string())));
  dlg.show();
  dlg.ExportButton()->click();
  for (int i = 0; i < 3; ++i) dlg.OnTick();
  WaitEnded(dlg);
  EXPECT_TRUE(dlg.Progress()->isHidden());
  // QProgressBar::reset() sets the value to minimum() - 1, which tells an emptied bar apart from
  // one standing at 0.
  EXPECT_EQ(dlg.Progress()->value(), dlg.Progress()->minimum() - 1) << "nothing exported: the bar is reset";
  EXPECT_EQ(dlg.Result(), kResultNothing);
  EXPECT_EQ(dlg.Status()->text(), Shown(text::kNothingToCopy));
  // No archive is left in the target folder, not even an empty one.
  EXPECT_TRUE(fs::is_empty(target_.path()));
}

TEST_F(LogPackDlgTest, ShouldDoNothingWhenTheSaveDialogIsCancelled) {
  // An empty chosen path plays a cancelled save dialog.
  CLogPackDlg dlg(Config({}, QString()));
  dlg.Status()->setText(QStringLiteral("old"));
  dlg.ExportButton()->click();
  // The old status is cleared even though the save dialog was cancelled; no export starts and the
  // caller is not notified.
  EXPECT_TRUE(dlg.ExportButton()->isEnabled());
  EXPECT_FALSE(dlg.Ending());
  EXPECT_EQ(dlg.Status()->text(), QString());
  EXPECT_EQ(caller_.closing, 0);
}

TEST_F(LogPackDlgTest, ShouldClearTheStatusWhenTheDayChanges) {
  CLogPackDlg dlg(Config({}, QString()));
  dlg.Status()->setText(QStringLiteral("old"));
  // Changing the date clears a status left by an earlier action.
  dlg.DatePicker()->setDate(QDate(2026, 3, 8));
  EXPECT_EQ(dlg.Status()->text(), QString());
}

TEST_F(LogPackDlgTest, ShouldCloseWithResultZeroOnCancelOrClose) {
  // Cancel and the window's close must end the dialog the same way; a fresh caller in each pass
  // keeps the counts apart.
  for (bool byClose : {false, true}) {
    CallerWindow caller;
    LogPackConfig c = Config({}, QString());
    c.caller = &caller;
    CLogPackDlg dlg(std::move(c));
    dlg.show();
    if (byClose) dlg.close();
    else dlg.CancelButton()->click();
    EXPECT_TRUE(dlg.Ending());
    EXPECT_EQ(dlg.Result(), kResultNone);
    EXPECT_EQ(caller.closing, 1);
    dlg.CancelButton()->click();  // a second request does not notify again
    EXPECT_EQ(caller.closing, 1);
  }
}

// A picture of the dialog as an export leaves it, for a person to look at; a few pixels show
// that no stale bar is drawn beside the result.
TEST_F(LogPackDlgTest, ShouldWriteAScreenshotOfTheDialog) {
  testing::WriteTree(program_.path(), {{"Log/20260307.log", "log"}, {"Users/zs/Log/20260307.log", "zs"}});
  fs::path zip = target_ / "shot.zip";
  // Only zs has a log folder in the tree; alice's users folder does not exist, and bob is
  // unchecked again below.
  CLogPackDlg dlg(Config({{"\xd5\xc5\xc8\xfd (zhangsan)", "zs", 1}, {"Alice", "alice", 1}, {"Bob", "bob", 0}},
                         QString::fromStdString(zip.string())));
  dlg.show();
  dlg.UserList()->item(2)->setCheckState(Qt::Unchecked);
  dlg.ExportButton()->click();
  for (int i = 0; i < 3; ++i) dlg.OnTick();
  WaitEnded(dlg);
  ASSERT_EQ(dlg.Result(), kResultExported) << dlg.Outcome().detail;
  dlg.show();  // it hid itself on ending; shown again as it was at that moment
  fs::create_directories("screenshots");
  QImage img = dlg.grab().toImage();
  EXPECT_TRUE(img.save(QStringLiteral("screenshots/logpack.png")));

  // Pixel checks compare against the window background; any other colour inside a widget's
  // rectangle counts as drawn.
  const QColor bg = dlg.palette().color(QPalette::Window);
  EXPECT_EQ(img.pixelColor(2, 2), bg) << "the dialog's own background";
  const QRect bar = dlg.Progress()->geometry();
  int barPixels = 0;
  for (int y = bar.top(); y <= bar.bottom(); ++y)
    for (int x = bar.left(); x <= bar.right(); ++x) barPixels += img.pixelColor(x, y) != bg;
  EXPECT_EQ(barPixels, 0) << "no bar is drawn once the export has ended";
  const QRect status = dlg.Status()->geometry();
  int textPixels = 0;
  for (int y = status.top(); y <= status.bottom(); ++y)
    for (int x = status.left(); x <= status.right(); ++x) textPixels += img.pixelColor(x, y) != bg;
  // More than 20 differing pixels inside the status label show that its text was painted.
  EXPECT_GT(textPixels, 20) << "the status text is drawn";
  EXPECT_EQ(dlg.Status()->text(), Shown(text::kExportDone));
}

using LogPackDlgConcurrentTest = LogPackDlgTest;

TEST_F(LogPackDlgConcurrentTest, ShouldCancelARunningExportWithoutLeavingAnArchive) {
  testing::Tree logs;
  // 80 small logs named 20260307_100 to 20260307_179 keep the worker busy when the cancel arrives.
  for (int i = 0; i < 80; ++i) logs["Log/20260307_" + std::to_string(100 + i) + ".log"] = "line";
  testing::WriteTree(program_.path(), logs);
  // An older archive at the target must survive a cancelled export unchanged.
  testing::WriteFile(target_.path(), "x.zip", "older archive");
  LogPackConfig c = Config({}, QString::fromStdString((target_ / "x.zip").string()));
  c.entryWaitMs = 20;  // 80 entries take well over a second; the cancel comes at once
  CLogPackDlg dlg(std::move(c));
  dlg.show();
  ASSERT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.Progress()->isHidden());
  dlg.ExportButton()->click();
  EXPECT_TRUE(dlg.Progress()->isVisible());
  for (int i = 0; i < 3; ++i) dlg.OnTick();
  // Cancelling while the worker runs ends and hides the dialog at once, without waiting for the
  // worker.
  dlg.CancelButton()->click();
  EXPECT_TRUE(dlg.Ending());
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.Progress()->value(), dlg.Progress()->minimum() - 1) << "a cancelled export leaves no part of the bar";
  EXPECT_EQ(dlg.Result(), kResultNone);
  EXPECT_EQ(caller_.closing, 1);
  QCoreApplication::processEvents();  // the worker's late notice must be ignored
  EXPECT_EQ(dlg.Result(), kResultNone);
  EXPECT_EQ(caller_.closing, 1);
  // Only the older archive may remain, with no partial or temporary file beside it, and its
  // contents must be untouched.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(target_.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"x.zip"});
  EXPECT_EQ(testing::ReadFile(target_ / "x.zip"), "older archive");
}

}  // namespace
}  // namespace kx::logpack

namespace kx::logpack {
namespace {

// From a fresh dialog, ticks go up by ten to 100; the eleventh wraps to 0 and the twelfth gives 10
// again.
TEST_F(LogPackDlgTest, ShouldAdvanceTheBarByTenAndStartAgainAfterOneHundred) {
  CLogPackDlg dlg(Config({}, QString()));
  std::vector<int> seen;
  for (int i = 0; i < 12; ++i) {
    dlg.OnTick();
    seen.push_back(dlg.Progress()->value());
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

}  // namespace
}  // namespace kx::logpack
