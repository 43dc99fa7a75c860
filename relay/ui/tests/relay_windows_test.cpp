// The windowed relay end to end on loopback: the start-up password dialog before anything
// starts, the main window over the running relay's real status and configuration store, and
// the exit that stops the relay. Real clock, generous bounds.
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "UiTestSupport.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/Socket.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/config/StartupPassword.h"
#include "relay/ui/RelayWindows.h"
#include "relay/ui/TFrm_Login.h"
#include "relay/ui/TFrm_Main.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {
namespace {

// A link library whose links never get anywhere; the accounts here are never logged in anyway.
LinkApi IdleLinks() {
  LinkApi a;
  a.sslInit = [] {};
  a.newLink = [](bool) -> void* { static int link; return &link; };
  a.delLink = [](void*) { return 1; };
  a.set = [](void*, const char*, const char*, int, int) { return 0; };
  a.init = [](void*, const char*, int) { return 0; };
  a.login = [](void*, const char*) { return -1; };
  a.send = [](void*, const char*, const char*) { return -1; };
  a.getRecvBuffA = [](void*) { return -1; };
  a.recvBuff = [](void*, char*) { return -1; };
  a.getState = [](void*) { return 0; };
  a.test = [](const char*) {};
  return a;
}

template <typename W>
W* Shown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  return nullptr;
}

class RelayWindowsTest : public test::OffscreenTest {
 protected:
  RelayWindowsTest() {
    // Company code 0: the account is listed but never logged in.
    dir_.Put("CTAinfo.ini",
             "[CTALOCAL]\r\nPort=8507\r\nAccountNum=1\r\nCipher=" + EncipherWithStart("abc", "abc", 5) +
                 "\r\nCiphersave=0\r\n[CTAACCOUNT01]\r\nAddress=127.0.0.1\r\nPort=18601\r\nAccount=a1\r\n"
                 "Used=1\r\nBroker=0001\r\nFuturestype=0\r\nBzxx=one\r\n");
    api_ = IdleLinks();
    RelayAppOptions o;
    o.programDir = dir_.path() + "/";
    o.linkApi = &api_;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    o.version = "1.2.3.4";
    app_ = std::make_unique<RelayApp>(o);
    EXPECT_TRUE(app_->Load().ok());
  }

  // Runs the windows while a driver, every 20 ms, does the next step that is due; a step
  // returns true when done. Fails the test if the steps are not all done within 20 s.
  WindowsOutcome RunDriven(std::vector<std::function<bool()>> steps) {
    size_t next = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (next < steps.size() && steps[next]()) ++next;
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
      ADD_FAILURE() << "stuck before step " << next;
      for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
      if (auto* d = Shown<QDialog>()) d->reject();
      QApplication::exit(1);
    });
    driver.start();
    deadline.start(20000);
    RelayWindowsOptions opts;
    opts.version = "1.2.3.4";
    opts.prompter = &prompter_;
    opts.setRaiseHandler = [&](std::function<void()> raise) { raise_ = std::move(raise); };
    opts.stopRequested = [this] { return stopRequested_; };
    const WindowsOutcome rc = RunRelayWindows(*app_, opts);
    EXPECT_EQ(next, steps.size());
    return rc;
  }

  test::TempDir dir_;
  LinkApi api_;
  std::unique_ptr<RelayApp> app_;
  test::ScriptedPrompter prompter_;
  std::function<void()> raise_;
  bool stopRequested_ = false;
};

TEST_F(RelayWindowsTest, ShouldStartOnlyAfterThePasswordAndStopOnExit) {
  bool runningWhileAsked = true;
  const WindowsOutcome rc = RunDriven({
      [&] {
        TFrm_Login* login = Shown<TFrm_Login>();
        if (!login) return false;
        runningWhileAsked = app_->running();
        EXPECT_EQ(Shown<TFrm_Main>(), nullptr) << "the main window waits for the password";
        login->passwordField()->setText("wrong");
        login->okButton()->click();
        login->passwordField()->setText("abc");
        login->okButton()->click();
        return true;
      },
      [&] {
        TFrm_Main* w = Shown<TFrm_Main>();
        if (!w) return false;
        EXPECT_TRUE(app_->running());
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("多账号下单代理[1.2.3.4]"));
        EXPECT_TRUE(static_cast<bool>(raise_)) << "a second start can reach the window";
        return true;
      },
      [&] {
        // The real status: the account row and the thread line of the running relay.
        TFrm_Main* w = Shown<TFrm_Main>();
        QTableWidgetItem* account = w->accountGrid()->item(0, 3);
        if (!account || account->text() != "a1") return false;
        if (!w->memoryLine(6)->text().startsWith(QString::fromUtf8("共有线程："))) return false;
        test::Screenshot(w, "relay_main_running");
        // The thread page of the running relay, on its "刷新".
        w->threadRefreshButton()->click();
        QTableWidget* threads = w->threadGrid();
        EXPECT_GE(threads->rowCount(), 7);
        if (threads->rowCount() > 0) {
          EXPECT_EQ(threads->item(0, 0)->text(), QString::fromUtf8("客户删除线程"));
          EXPECT_EQ(threads->item(0, 1)->text(), QString::fromUtf8("正常")) << "an idle thread is waiting, not stopped";
        }
        w->notebook()->setCurrentIndex(2);
        test::Screenshot(w, "relay_thread_running");
        w->notebook()->setCurrentIndex(0);
        return true;
      },
      [&] {
        // An edit through the running relay's store.
        TFrm_Main* w = Shown<TFrm_Main>();
        QTableWidget* g = w->accountGrid();
        emit g->cellClicked(0, 1);
        w->remarkField()->setText("changed");
        prompter_.answers = {true, true};  // "确定修改？", then "确定要退出？"
        w->modifyButton()->click();
        EXPECT_EQ(prompter_.told, (std::vector<std::string>{config_text::kPasswordWrong, config_text::kModified}));
        EXPECT_EQ(platform::GetProfileString(dir_.File("CTAinfo.ini"), "CTAACCOUNT01", "Bzxx", ""), "changed");
        EXPECT_EQ(w->accountGrid()->item(0, 9)->text(), "changed");
        w->exitButton()->click();
        return true;
      },
  });
  EXPECT_EQ(rc, WindowsOutcome::kExited);
  EXPECT_FALSE(runningWhileAsked) << "nothing runs before the password is right";
  EXPECT_FALSE(app_->running()) << "exit stops the relay";
  EXPECT_FALSE(static_cast<bool>(raise_)) << "the window is gone: a second start must not reach it";
}

TEST_F(RelayWindowsTest, ShouldEndWithoutStartingWhenThePasswordIsCancelled) {
  const WindowsOutcome rc = RunDriven({[&] {
    TFrm_Login* login = Shown<TFrm_Login>();
    if (!login) return false;
    login->cancelButton()->click();
    return true;
  }});
  EXPECT_EQ(rc, WindowsOutcome::kRefused);
  EXPECT_FALSE(app_->running());
  EXPECT_EQ(Shown<TFrm_Main>(), nullptr);
}

// A stop request (SIGTERM in the program) ends it like the exit button, without asking.
TEST_F(RelayWindowsTest, ShouldStopTheRelayOnAStopRequest) {
  const WindowsOutcome rc = RunDriven({
      [&] {
        TFrm_Login* login = Shown<TFrm_Login>();
        if (!login) return false;
        login->passwordField()->setText("abc");
        login->okButton()->click();
        return true;
      },
      [&] {
        if (!Shown<TFrm_Main>()) return false;
        EXPECT_TRUE(app_->running());
        stopRequested_ = true;
        return true;
      },
  });
  EXPECT_EQ(rc, WindowsOutcome::kExited);
  EXPECT_FALSE(app_->running());
  EXPECT_TRUE(prompter_.asked.empty());
}

// A relay that cannot start (its port taken) says why and ends.
TEST_F(RelayWindowsTest, ShouldSayWhyWhenTheRelayCannotStart) {
  platform::Socket taken = platform::ListenTcp("127.0.0.1", 0, 5);
  ASSERT_TRUE(taken.valid());
  RelayAppOptions o;
  o.programDir = dir_.path() + "/";
  o.linkApi = &api_;
  o.bindAddress = "127.0.0.1";
  o.port = platform::LocalPort(taken.fd());
  app_ = std::make_unique<RelayApp>(o);
  ASSERT_TRUE(app_->Load().ok());
  const WindowsOutcome rc = RunDriven({[&] {
    TFrm_Login* login = Shown<TFrm_Login>();
    if (!login) return false;
    login->passwordField()->setText("abc");
    login->okButton()->click();
    return true;
  }});
  EXPECT_EQ(rc, WindowsOutcome::kStartFailed);
  EXPECT_FALSE(app_->running());
  ASSERT_EQ(prompter_.told.size(), 1u);
  EXPECT_FALSE(prompter_.told[0].empty());
}

}  // namespace
}  // namespace kx::relay::ui
