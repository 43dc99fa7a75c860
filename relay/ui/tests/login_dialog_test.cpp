// The start-up password dialog: the check's messages shown, three wrong entries end the
// program, empty entries do not count, "取消" and the close box end it too.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "UiTestSupport.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/ui/TFrm_Login.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {
namespace {

namespace ct = config_text;
using Outcome = StartupPasswordCheck::Outcome;

// "abc" enciphered with itself from a fixed first byte. The stored format lets a near-miss
// password decipher to itself for some first bytes ("abd" for 32 of the 256), so a
// random one would make the wrong entries below right now and then.
std::string StoredAbc() { return EncipherWithStart("abc", "abc", 5); }

class LoginDialogTest : public test::OffscreenTest {
 protected:
  StartupPasswordCheck check_{StoredAbc()};
  test::ScriptedPrompter prompter_;
};

TEST_F(LoginDialogTest, ShouldSettleAfterTheEntriesTyped) {
  struct Case {
    const char* name;
    std::vector<const char*> entries;
    Outcome outcome;
    std::vector<std::string> told;
  } cases[] = {
      {"right at once", {"abc"}, StartupPasswordCheck::kAccepted, {}},
      {"empty does not count", {"", "", "x", "", "abc"}, StartupPasswordCheck::kAccepted,
       {ct::kPasswordEmpty, ct::kPasswordEmpty, ct::kPasswordWrong, ct::kPasswordEmpty}},
      {"third wrong ends", {"x", "y", "z"}, StartupPasswordCheck::kExit,
       {ct::kPasswordWrong, ct::kPasswordWrong, ct::kPasswordThirdWrong}},
      {"right after two wrong", {"x", "abd", "abc"}, StartupPasswordCheck::kAccepted,
       {ct::kPasswordWrong, ct::kPasswordWrong}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupPasswordCheck check(StoredAbc());
    test::ScriptedPrompter prompter;
    TFrm_Login dlg(check, prompter);
    for (const char* e : c.entries) {
      ASSERT_NE(dlg.outcome(), StartupPasswordCheck::kExit) << "entry after the end";
      dlg.passwordField()->setText(e);
      dlg.okButton()->click();
      EXPECT_TRUE(dlg.passwordField()->text().isEmpty()) << "each entry is cleared";
    }
    EXPECT_EQ(dlg.outcome(), c.outcome);
    EXPECT_EQ(dlg.result(), c.outcome == StartupPasswordCheck::kAccepted ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(prompter.told, c.told);
    if (c.outcome == StartupPasswordCheck::kAccepted) {
      EXPECT_EQ(check.key(), "abc");
    }
  }
}

TEST_F(LoginDialogTest, ShouldEndOnCancelOrCloseBox) {
  for (bool closeBox : {false, true}) {
    StartupPasswordCheck check(StoredAbc());
    TFrm_Login dlg(check, prompter_);
    QTimer::singleShot(0, &dlg, [&] {
      dlg.passwordField()->setText("x");
      dlg.okButton()->click();  // one wrong entry first: cancel still ends
      if (closeBox)
        dlg.close();
      else
        dlg.cancelButton()->click();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(dlg.outcome(), StartupPasswordCheck::kExit) << closeBox;
  }
}

TEST_F(LoginDialogTest, ShouldTakeChineseTypedTextAsGbk) {
  const std::string gbkPassword = "\xc3\xdc\xc2\xeb";  // "密码" in GBK
  StartupPasswordCheck check(StoredStartupCipher(gbkPassword));
  TFrm_Login dlg(check, prompter_);
  dlg.passwordField()->setText(QString::fromUtf8("密码"));
  dlg.okButton()->click();
  EXPECT_EQ(dlg.outcome(), StartupPasswordCheck::kAccepted);
}

TEST_F(LoginDialogTest, ShouldAskOnlyWhenAPasswordIsStored) {
  StartupPasswordCheck none{""};
  EXPECT_TRUE(AskStartupPassword(none, prompter_));  // would block in exec() if it asked
  TFrm_Login* shown = nullptr;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TFrm_Login*>(w); d && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    shown->passwordField()->setText("abc");
    shown->okButton()->click();
  });
  EXPECT_TRUE(AskStartupPassword(check_, prompter_));
  EXPECT_NE(shown, nullptr);
}

TEST_F(LoginDialogTest, ShouldShowItsCaptionPromptAndButtonsInTheScreenshot) {
  TFrm_Login dlg(check_, prompter_);
  EXPECT_EQ(dlg.windowTitle(), Shown(ct::kStartupCaption));
  EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("启动密码"));
  EXPECT_EQ(dlg.passwordField()->echoMode(), QLineEdit::Password);
  auto* prompt = dlg.findChild<QLabel*>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->text(), QString::fromUtf8("请输入您设定的启动密码"));
  EXPECT_EQ(dlg.okButton()->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(dlg.cancelButton()->text(), QString::fromUtf8("取消"));
  dlg.passwordField()->setText("abc");
  const QImage shot = test::Screenshot(&dlg, "relay_login");
  EXPECT_GT(test::InkIn(shot, QRect(prompt->pos(), prompt->size())), 100) << "the prompt";
  EXPECT_GT(test::InkIn(shot, QRect(dlg.passwordField()->pos(), dlg.passwordField()->size())), 50) << "the field";
  test::ExpectDistinctCharacters(shot, &dlg, prompt);
}

}  // namespace
}  // namespace kx::relay::ui
