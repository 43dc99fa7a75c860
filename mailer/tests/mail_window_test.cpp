// The dialog under the offscreen platform: its texts, a screenshot to look at, and that it
// closes itself when the worker says so (from the worker's thread) or on "取消".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <thread>

#include "MailWindow.h"
#include "mailer/MailWindowModel.h"

// The system's font configuration library keeps caches it never frees; that is not ours to
// report under the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kx::mailer {
namespace {

class MailerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "mailer_window_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }
  static inline QApplication* app_ = nullptr;
};

// The close comes from another thread, as the worker's does.
class MailerWindowConcurrentTest : public MailerWindowTest {};

QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST_F(MailerWindowTest, ShouldShowThePromptAndTheCancelButton) {
  MailWindow w(false);
  EXPECT_EQ(w.windowTitle(), Q(MailWindowModel::DialogTitle()));
  EXPECT_EQ(w.font().pointSize(), MailWindowModel::kFontPoints);
  EXPECT_EQ(w.font().family(), Q(MailWindowModel::FontName()));
  auto labels = w.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), Q(MailWindowModel::Prompt()));
  auto buttons = w.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), Q(MailWindowModel::CancelText()));

  // A picture to look at: the dialog at its natural size, with its working title.
  w.setWindowTitle(Q(MailWindowModel::BusyTitle(1765500000)));
  w.adjustSize();
  std::filesystem::create_directories("screenshots");
  QImage img = w.grab().toImage();
  EXPECT_TRUE(img.save("screenshots/mailer.png"));
  // What the picture shows: the dialog's background at its corner, and the prompt and the
  // button drawn where their widgets are.
  const QColor bg = w.palette().color(QPalette::Window);
  EXPECT_EQ(img.pixelColor(1, 1), bg);
  auto drawnIn = [&](const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) != bg;
    return n;
  };
  EXPECT_GT(drawnIn(labels[0]->geometry()), 50) << "the prompt's text";
  EXPECT_GT(drawnIn(buttons[0]->geometry()), 50) << "the cancel button";
  EXPECT_EQ(drawnIn(QRect(0, 0, w.width(), labels[0]->geometry().top())), 0) << "nothing above the prompt";
}

TEST_F(MailerWindowTest, ShouldCloseOnCancel) {
  MailWindow w(false);
  QTimer::singleShot(0, [&] { w.findChild<QPushButton*>()->click(); });
  EXPECT_EQ(w.exec(), QDialog::Rejected);
}

TEST_F(MailerWindowConcurrentTest, ShouldTakeItsWorkingTitleAndCloseWhenTheWorkerIsDone) {
  MailWindow w;
  std::thread worker;
  int starts = 0;
  w.SetStarter([&](MailWindow::CloseFn close) {
    ++starts;
    worker = std::thread([close] { close(); });
  });
  w.exec();  // returns only once the close from the other thread arrived
  worker.join();
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(w.windowTitle().startsWith(Q(MailWindowModel::BusyTitle(0)).chopped(1)));
  EXPECT_EQ(w.pos(), QPoint(0, 0));
  EXPECT_LE(w.width(), 1);
  EXPECT_LE(w.height(), 1);
}

}  // namespace
}  // namespace kx::mailer
