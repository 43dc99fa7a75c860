// The main window over the real configuration editor and file: the editor filled from the
// grid, add / modify / delete through the model with its questions and messages, the settings
// group, exit and close, the status views from a fixture feed, and screenshots of the pages.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <thread>

#include "UiTestSupport.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "relay/config/PasswordCipher.h"
#include "relay/config/StartupPassword.h"
#include "relay/config/RelayConfigTexts.h"
#include "relay/ui/TFrm_Main.h"
#include "relay/ui/TFrm_Select.h"
#include "relay/ui/UiTexts.h"

namespace kx::relay::ui {
namespace {

namespace ct = config_text;
// Widget texts are compared against UTF-8 literals.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Thread rows carry GBK text like the real feed; the thread grid is expected to show it back as
// the Chinese text, e.g. "日志处理线程".
ThreadRow Thread(const char* name, const char* state, const char* work, uint64_t ms) {
  ThreadRow t;
  t.name = platform::Utf8ToGbk(name);
  t.state = platform::Utf8ToGbk(state);
  t.work = platform::Utf8ToGbk(work);
  t.sinceLastPassMs = ms;
  return t;
}

// Answers whatever the test last stored in now; a test sets it to a client logged in or links
// closing to make the editor refuse.
class FixedActivity : public RelayActivitySource {
 public:
  RelayActivity Activity() const override { return now; }
  RelayActivity now;
};

// Member order matters: dir_ is built before file_, which takes dir_.path(); file_ and cfg_ come
// before editor_; editor_ and lock_ come before editing_; window_ is declared last, so it is
// destroyed first, before the editor it refers to.
class MainWindowTest : public test::OffscreenTest {
 protected:
  MainWindowTest() : file_(RelayConfigFile::InFolder(dir_.path())) {
    editor_.SetActivitySource(&activity_);
    // Seven lines, enough for the memory fields the status test checks up to index 6.
    view_.memoryLines = {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7"};
  }

  // The account rows as the status model gives them, made here from the list itself.
  RelayStatus Feed() {
    // Counts every call, so the timer test can see refreshes happen.
    ++feeds_;
    // Starts each call from a copy of view_, so account rows are rebuilt from cfg_ and never pile
    // up.
    RelayStatus v = view_;
    for (size_t i = 0; i < cfg_.accounts.size(); ++i) {
      const AccountConfig& a = cfg_.accounts[i];
      // Ten columns: 1-based number, address, port, account, masked or empty password, used text,
      // broker, an empty column, futures type, remark; GridText reads columns 3, 5 and 9 from this
      // layout.
      v.accounts.push_back({{std::to_string(i + 1), a.address, std::to_string(a.port), a.account,
                             a.password.empty() ? "" : "********", UsedText(a.used), a.broker, "",
                             std::to_string(a.futuresType), a.remark}});
    }
    return v;
  }

  TFrm_Main& Window() {
    if (!window_) window_ = std::make_unique<TFrm_Main>(editing_, [this] { return Feed(); }, prompter_, nullptr, "1.0.0.3");
    return *window_;
  }

  // A draft the editor accepts; the password "pw"+name lets tests tell which account's password
  // was stored.
  AccountDraft Account(const std::string& name, const std::string& remark = "r") {
    AccountDraft d;
    d.address = "127.0.0.1";
    d.port = "18601";
    d.account = name;
    d.password = "pw" + name;
    d.used = 1;
    d.broker = "0001";
    d.futuresType = 8001;
    d.remark = remark;
    return d;
  }
  void Seed(std::initializer_list<const char*> names) {
    // ASSERT_TRUE inside a void helper only leaves the helper; the test itself goes on.
    for (const char* n : names) ASSERT_TRUE(editor_.Add(Account(n, platform::Utf8ToGbk("备注") + n)).ok());
    Window().Refresh();
  }
  // The editor as the operator fills it after choosing a server.
  void Fill(TFrm_Main& w, const AccountDraft& d) {
    // Fill leaves the used box as it is, so a test sets it separately when it matters.
    w.addressField()->setText(Shown(d.address));
    w.portField()->setText(Shown(d.port));
    w.accountField()->setText(Shown(d.account));
    w.passwordField()->setText(Shown(d.password));
    w.brokerField()->setText(Shown(d.broker));
    w.companyField()->setText(QString::number(d.futuresType));
    w.remarkField()->setText(Shown(d.remark));
  }
  void ClickRow(TFrm_Main& w, int row) {
    QTableWidget* g = w.accountGrid();
    // A real mouse click on the centre of the row's second column, so the window's own click
    // handling fills the editor.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
  }
  std::string Ini(const std::string& s, const std::string& k) const {
    return platform::GetProfileString(file_.path(), s, k, "<none>");
  }
  QString GridText(int row, int col) {
    QTableWidgetItem* it = Window().accountGrid()->item(row, col);
    // A cell that was never set reads as empty text, just as a cleared one does.
    return it ? it->text() : QString();
  }

  test::TempDir dir_;
  RelayConfigFile file_;
  RelayConfig cfg_;
  std::mutex lock_;
  FixedActivity activity_;
  // Passwords are kept under kRelayBuiltInKey, which is why the save-box test deciphers with it.
  AccountEditor editor_{file_, cfg_, kRelayBuiltInKey};
  EditorOverConfig editing_{editor_, cfg_, lock_};
  test::ScriptedPrompter prompter_;
  RelayStatus view_;
  int feeds_ = 0;
  std::unique_ptr<TFrm_Main> window_;
};

TEST_F(MainWindowTest, ShouldFillTheEditorFromTheClickedRow) {
  Seed({"1001", "1002"});
  TFrm_Main& w = Window();
  w.show();
  // Column 3 is the account and column 9 the remark, shown back as UTF-8 from the GBK remark.
  EXPECT_EQ(GridText(1, 3), "1002");
  EXPECT_EQ(GridText(1, 9), U("备注1002"));
  ClickRow(w, 1);
  EXPECT_EQ(w.selectedAccount(), 1);
  EXPECT_EQ(w.accountField()->text(), "1002");
  EXPECT_EQ(w.addressField()->text(), "127.0.0.1");
  EXPECT_EQ(w.portField()->text(), "18601");
  EXPECT_EQ(w.passwordField()->text(), "pw1002");
  EXPECT_EQ(w.usedBox()->currentText(), U("是"));
  EXPECT_EQ(w.brokerField()->text(), "0001");
  EXPECT_EQ(w.companyField()->text(), "8001");
  EXPECT_EQ(w.remarkField()->text(), U("备注1002"));
  // A row without an account leaves the selection and the editor as they were.
  ClickRow(w, 5);
  EXPECT_EQ(w.selectedAccount(), 1);
  EXPECT_EQ(w.accountField()->text(), "1002");
  ClickRow(w, 0);
  EXPECT_EQ(w.accountField()->text(), "1001");
  // Address and port can be set only through server selection.
  EXPECT_TRUE(w.addressField()->isReadOnly());
  EXPECT_TRUE(w.portField()->isReadOnly());
  EXPECT_EQ(w.addressField()->toolTip(), U("禁止输入，请选择服务器"));
  w.hide();
}

TEST_F(MainWindowTest, ShouldAddOnlyAfterTheChecksAndTheConfirmation) {
  TFrm_Main& w = Window();
  // Refusals come before the question, with the model's message.
  struct Refusal {
    // A captureless lambda converts to this plain function pointer.
    void (*change)(AccountDraft&);
    const char* want;
  } refusals[] = {
      {[](AccountDraft& d) { d.address.clear(); d.port.clear(); }, ct::kChooseServer},
      // A host name longer than the field is refused, not cut into another host's name.
      {[](AccountDraft& d) { d.address = std::string(70, 'h') + ".example"; }, ct::kAddressTooLong},
      {[](AccountDraft& d) { d.account.clear(); }, ct::kAccountEmpty},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.want);
    AccountDraft d = Account("1001");
    r.change(d);
    Fill(w, d);
    prompter_.told.clear();
    // "是" is primed, so if the window asked at all it would go on and add; an empty asked shows
    // each check comes before the question.
    prompter_.answers = {true};
    w.addButton()->click();
    EXPECT_EQ(prompter_.told, std::vector<std::string>{r.want});
    // asked is never cleared in this loop, so its emptiness covers all three refusals together.
    EXPECT_TRUE(prompter_.asked.empty());
  }

  // Asked, "否": nothing written.
  prompter_.told.clear();
  Fill(w, Account("1001"));
  prompter_.answers = {false};
  w.addButton()->click();
  EXPECT_EQ(prompter_.asked, std::vector<std::string>{ct::kConfirmAdd});
  EXPECT_TRUE(cfg_.accounts.empty());
  // A refused question writes nothing, not even a new file.
  EXPECT_FALSE(std::filesystem::exists(file_.path()));

  // "是": in the list, in the file, in the grid.
  prompter_.answers = {true};
  // The fields still hold the draft filled for the "否" attempt; only used changes, and index 0
  // stands for 0, shown as "否".
  w.usedBox()->setCurrentIndex(0);
  w.addButton()->click();
  ASSERT_EQ(cfg_.accounts.size(), 1u);
  EXPECT_EQ(cfg_.accounts[0].used, 0);
  EXPECT_EQ(Ini("CTAACCOUNT01", "Account"), "1001");
  EXPECT_EQ(Ini("CTALOCAL", "AccountNum"), "1");
  EXPECT_EQ(GridText(0, 3), "1001");
  EXPECT_EQ(GridText(0, 5), U("否"));
  // A successful add tells the operator nothing.
  EXPECT_TRUE(prompter_.told.empty());
}

TEST_F(MainWindowTest, ShouldModifyTheSelectedAccountAndItsPasswordOnlyWhenTicked) {
  Seed({"1001", "1002"});
  TFrm_Main& w = Window();
  w.show();
  // Nothing selected yet, so there is no account to modify.
  w.modifyButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kNoAccountToModify});

  prompter_.told.clear();
  ClickRow(w, 1);
  w.remarkField()->setText(U("新备注"));
  // A new password typed without ticking 修改密码 must not be stored.
  w.passwordField()->setText("changed");
  prompter_.answers = {true};
  w.modifyButton()->click();
  EXPECT_EQ(prompter_.asked, std::vector<std::string>{ct::kConfirmModify});
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kModified});
  EXPECT_EQ(cfg_.accounts[1].remark, platform::Utf8ToGbk("新备注"));
  EXPECT_EQ(Ini("CTAACCOUNT02", "Bzxx"), platform::Utf8ToGbk("新备注"));
  EXPECT_EQ(cfg_.accounts[1].password, "pw1002") << "password kept without 修改密码";
  EXPECT_EQ(GridText(1, 9), U("新备注"));

  w.passwordField()->setText("changed");
  // Ticked now, so the same typed password replaces the old one.
  w.changePasswordBox()->setChecked(true);
  prompter_.answers = {true};
  w.modifyButton()->click();
  EXPECT_EQ(cfg_.accounts[1].password, "changed");
  w.hide();
}

TEST_F(MainWindowTest, ShouldDeleteTheSelectedAccountAndRenumberTheRest) {
  Seed({"1001", "1002", "1003"});
  TFrm_Main& w = Window();
  w.show();
  w.deleteButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kNoAccountToDelete});

  prompter_.told.clear();
  ClickRow(w, 1);
  prompter_.answers = {false};
  w.deleteButton()->click();
  // "否" keeps all three accounts.
  EXPECT_EQ(cfg_.accounts.size(), 3u) << "declined";

  prompter_.answers = {true};
  w.deleteButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kDeleted});
  ASSERT_EQ(cfg_.accounts.size(), 2u);
  // The third account moves down into section 02 and section 03 goes away.
  EXPECT_EQ(Ini("CTAACCOUNT02", "Account"), "1003");
  EXPECT_EQ(Ini("CTAACCOUNT03", "Account"), "<none>");
  EXPECT_EQ(GridText(1, 3), "1003");
  EXPECT_EQ(GridText(2, 3), "") << "rows beyond the accounts are cleared";
  // The deleted row's selection is dropped.
  EXPECT_EQ(w.selectedAccount(), -1);
  // Nothing selected any more: a second press does not delete the next account.
  prompter_.told.clear();
  w.deleteButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kNoAccountToDelete});
  EXPECT_EQ(cfg_.accounts.size(), 2u);
  w.hide();
}

TEST_F(MainWindowTest, ShouldRefuseEveryEditWhileAClientIsLoggedInOrLinksAreClosing) {
  Seed({"1001"});
  TFrm_Main& w = Window();
  w.show();
  ClickRow(w, 0);
  struct Case {
    RelayActivity activity;
    const char* want;
  } cases[] = {{{true, false}, ct::kClientConnected}, {{false, true}, ct::kLinksClosing}};
  for (const Case& c : cases) {
    activity_.now = c.activity;
    for (QPushButton* b : {w.addButton(), w.modifyButton(), w.deleteButton()}) {
      SCOPED_TRACE(b->text().toStdString());
      prompter_.told.clear();
      prompter_.asked.clear();
      // Primed with "是", so any question would let the edit through; asked must stay empty.
      prompter_.answers = {true};
      b->click();
      EXPECT_EQ(prompter_.told, std::vector<std::string>{c.want});
      EXPECT_TRUE(prompter_.asked.empty());
    }
  }
  // No refused press changed the list.
  EXPECT_EQ(cfg_.accounts.size(), 1u);
  w.hide();
}

TEST_F(MainWindowTest, ShouldSaveTheStartupPasswordAndShowWhetherOneIsSet) {
  Seed({"1001"});
  TFrm_Main& w = Window();
  // Red label and "无" while no start-up password is stored.
  EXPECT_EQ(w.startupLabel()->text(), U("启动密码（无）"));
  EXPECT_TRUE(w.startupLabel()->styleSheet().contains("red"));

  w.newStartupField()->setText("abc");
  // The two new entries differ, so nothing is saved.
  w.newStartupAgainField()->setText("abd");
  w.saveButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kNewStartupMismatch});
  EXPECT_EQ(Ini("CTALOCAL", "Cipher"), "");

  prompter_.told.clear();
  w.newStartupAgainField()->setText("abc");
  w.saveButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kSaved});
  // The stored value is checked by matching "abc" against it, not by its exact bytes.
  EXPECT_TRUE(StartupPasswordMatches(Ini("CTALOCAL", "Cipher"), "abc"));
  EXPECT_EQ(w.startupLabel()->text(), U("启动密码（有）"));
  EXPECT_TRUE(w.startupLabel()->styleSheet().contains("blue"));
  EXPECT_EQ(w.statusBar()->currentMessage(), "") << "no warning with a start-up password";
  EXPECT_TRUE(w.newStartupField()->text().isEmpty()) << "typed passwords do not stay in the fields";

  // Removing it again needs the old one, and then warns that anyone may start the relay.
  prompter_.told.clear();
  w.oldStartupField()->setText("wrong");
  w.saveButton()->click();
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kOldStartupWrong});
  prompter_.told.clear();
  w.oldStartupField()->setText("abc");
  w.saveButton()->click();
  // The extra parentheses stop the macro from splitting the braced list at its comma.
  EXPECT_EQ(prompter_.told, (std::vector<std::string>{ct::kSaved, ct::kNoStartupPassword}));
  EXPECT_EQ(w.statusBar()->currentMessage(), Shown(ct::kNoStartupPassword)) << "and the warning stays in sight";
  EXPECT_EQ(w.startupLabel()->text(), U("启动密码（无）"));
}

TEST_F(MainWindowTest, ShouldStoreAndRemoveAccountPasswordsWithTheSaveBox) {
  Seed({"1001"});
  TFrm_Main& w = Window();
  EXPECT_EQ(w.savePasswordsBox()->text(), Shown(ct::kSavePasswords));
  EXPECT_FALSE(w.savePasswordsBox()->isChecked());
  w.savePasswordsBox()->click();
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "1");
  std::string plain;
  // Deciphering with the built-in key must give back the seeded password "pw1001".
  ASSERT_TRUE(Decipher(Ini("CTAACCOUNT01", "Cipher"), kRelayBuiltInKey, &plain).ok());
  EXPECT_EQ(plain, "pw1001");
  EXPECT_EQ(prompter_.told, std::vector<std::string>{ct::kBuiltInKeyPasswords}) << "stored under the built-in key";
  w.savePasswordsBox()->click();
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "0");
  // Unticking removes each account's Cipher key, not just its value.
  EXPECT_EQ(Ini("CTAACCOUNT01", "Cipher"), "<none>");
  // A refresh shows what the list holds, and does not tick the box by itself.
  w.Refresh();
  EXPECT_FALSE(w.savePasswordsBox()->isChecked());
  EXPECT_EQ(Ini("CTALOCAL", "Ciphersave"), "0");
}

TEST_F(MainWindowTest, ShouldAskBeforeExitAndOnlyMinimiseOnClose) {
  TFrm_Main& w = Window();
  int exits = 0;
  w.SetExitHandler([&] { ++exits; });
  w.show();
  EXPECT_EQ(w.exitButton()->text(), U("退出多账号下单"));
  // First "否", then "是": only the second press calls the exit handler.
  prompter_.answers = {false, true};
  w.exitButton()->click();
  EXPECT_EQ(exits, 0);
  w.exitButton()->click();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(prompter_.asked, (std::vector<std::string>{ui_text::kConfirmExit, ui_text::kConfirmExit}));

  // close() returns false because the window refuses the close event and minimises instead.
  EXPECT_FALSE(w.close()) << "the close is refused";
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.isMinimized());
  // BringForward restores the minimised window.
  w.BringForward();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_TRUE(w.isVisible());
  w.hide();
}

TEST_F(MainWindowTest, ShouldShowTheStatusFeedInItsViews) {
  Seed({"1001", "1002"});
  // The second event is GBK and must show as "登录成功".
  view_.connectionEvents = {"first", platform::Utf8ToGbk("登录成功")};
  view_.clientMessages = {"m1"};
  view_.threads = {Thread("客户删除线程", "正常", "等待", 12), Thread("日志处理线程", "停止", "工作", 4500)};
  TFrm_Main& w = Window();
  w.Refresh();
  for (int i = 0; i < TFrm_Main::kMemoryLines; ++i)
    EXPECT_EQ(w.memoryLine(i)->text(), QString("line %1").arg(i + 1));
  EXPECT_TRUE(w.memoryLine(0)->isReadOnly());
  EXPECT_EQ(w.connectionLog()->count(), 2);
  EXPECT_EQ(w.connectionLog()->item(1)->text(), U("登录成功"));
  EXPECT_EQ(w.clientMessages()->item(0)->text(), "m1");
  // Column 0 holds the 1-based row number.
  EXPECT_EQ(GridText(1, 0), "2");
  // The thread page fills on its "刷新" only.
  EXPECT_EQ(w.threadGrid()->rowCount(), 0);
  w.threadRefreshButton()->click();
  ASSERT_EQ(w.threadGrid()->rowCount(), 2);
  EXPECT_EQ(w.threadGrid()->item(1, 0)->text(), U("日志处理线程"));
  EXPECT_EQ(w.threadGrid()->item(1, 1)->text(), U("停止"));
  EXPECT_EQ(w.threadGrid()->item(0, 2)->text(), U("等待"));
  EXPECT_EQ(w.threadGrid()->item(1, 3)->text(), "4500");

  // The same lines again: the operator's place in the log is kept.
  w.connectionLog()->setCurrentRow(0);
  // The same lines again must not rebuild the list and lose the current row.
  w.Refresh();
  EXPECT_EQ(w.connectionLog()->currentRow(), 0);

  // Fewer lines next time: nothing of the old ones stays.
  view_.memoryLines[6].clear();
  view_.connectionEvents.clear();
  // The account is removed from cfg_ directly, so only the feed changes, not the file.
  cfg_.accounts.pop_back();
  w.Refresh();
  EXPECT_EQ(w.memoryLine(6)->text(), "");
  EXPECT_EQ(w.connectionLog()->count(), 0);
  EXPECT_EQ(GridText(1, 3), "");
  EXPECT_EQ(GridText(0, 3), "1001");
}

// On the real clock: the timer keeps refreshing by itself (bounds generous for a loaded machine).
TEST_F(MainWindowTest, ShouldRefreshOnItsTimer) {
  TFrm_Main& w = Window();
  // 20 ms period; the first refresh happens inside StartTimer itself.
  w.StartTimer(20);
  EXPECT_EQ(feeds_, 1) << "the first refresh happens at once";
  view_.memoryLines[0] = "later";
  // QTRY_VERIFY_WITH_TIMEOUT runs the event loop until the condition holds or 10 s pass.
  QTRY_VERIFY_WITH_TIMEOUT(feeds_ >= 4, 10000);
  EXPECT_EQ(w.memoryLine(0)->text(), "later");
}

TEST_F(MainWindowTest, ShouldPutTheChosenServerIntoTheEditor) {
  // 东区 holds 甲期货 first; its grid rows are 一号主站 (row 0) and 二号备站 (row 1), because the OrderType 3
  // entry is left out and 乙站 belongs to 8002.
  const std::string bin = test::PutServerLists(dir_);
  ServerSelection sel(bin);
  TFrm_Select select(sel);
  // Built here instead of through Window(), so that it gets the select dialog.
  TFrm_Main w(editing_, [this] { return Feed(); }, prompter_, &select, "1.0.0.3");
  w.accountField()->setText("kept");
  // A zero-delay shot runs once the dialog's exec loop has started; select as context drops it if
  // the dialog is gone.
  QTimer::singleShot(0, &select, [&] {
    select.provinceList()->setCurrentRow(0);
    select.serverGrid()->selectRow(1);
    select.selectButton()->click();
  });
  w.chooseServerButton()->click();
  EXPECT_EQ(w.addressField()->text(), "127.0.0.4");
  EXPECT_EQ(w.portField()->text(), "18602");
  EXPECT_EQ(w.brokerField()->text(), "0001");
  EXPECT_EQ(w.companyField()->text(), "8001");
  // The account field is untouched because only the server fields are handed over.
  EXPECT_EQ(w.accountField()->text(), "kept");
  // Cancelled: the editor keeps what it has.
  w.addressField()->setText("10.0.0.1");
  // Cancel leaves no choice, so the editor keeps the typed address.
  QTimer::singleShot(0, &select, [&] { select.cancelButton()->click(); });
  w.chooseServerButton()->click();
  EXPECT_EQ(w.addressField()->text(), "10.0.0.1");
}

TEST_F(MainWindowTest, ShouldDrawItsThreePagesWithChineseTexts) {
  Seed({"1001", "1002"});
  view_.connectionEvents = {platform::Utf8ToGbk("账号1001登录成功")};
  view_.threads = {Thread("客户删除线程", "正常", "等待", 12)};
  TFrm_Main& w = Window();
  EXPECT_EQ(w.windowTitle(), U("多账号下单代理[1.0.0.3]"));
  QStringList tabs;
  for (int i = 0; i < w.notebook()->count(); ++i) tabs << w.notebook()->tabText(i);
  EXPECT_EQ(tabs, QStringList({"Main", "Quote", "Thread"}));
  QStringList groups;
  for (QGroupBox* g : w.findChildren<QGroupBox*>()) groups << g->title();
  groups.sort();
  QStringList wantGroups = {U("账号状态"), U("账号设置"), U("内存使用状态"), U("设置")};
  wantGroups.sort();
  EXPECT_EQ(groups, wantGroups);
  EXPECT_EQ(w.eventTabs()->tabText(0), U("登录日志"));
  EXPECT_EQ(w.eventTabs()->tabText(1), U("处理消息"));
  // Pixel widths of the ten account columns in order.
  const int widths[] = {40, 100, 40, 80, 40, 40, 40, 60, 60, 100};
  for (int c = 0; c < kAccountGridColumns; ++c) EXPECT_EQ(w.accountGrid()->columnWidth(c), widths[c]) << c;
  // The grid keeps ten rows whatever the number of accounts.
  EXPECT_EQ(w.accountGrid()->rowCount(), 10);
  EXPECT_EQ(w.quoteGrid()->columnCount(), 12);
  EXPECT_EQ(w.threadGrid()->horizontalHeaderItem(3)->text(), U("工作（等待）时间"));

  w.Refresh();
  w.threadRefreshButton()->click();
  const char* names[] = {"relay_main", "relay_quote", "relay_thread"};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(names[page]);
    w.notebook()->setCurrentIndex(page);
    const QImage shot = test::Screenshot(&w, names[page]);
    QWidget* current = w.notebook()->currentWidget();
    EXPECT_GT(test::InkIn(shot, QRect(current->mapTo(&w, QPoint(0, 0)), current->size())), 2000) << "not blank";
    // Two headers of the same length, different characters.
    QTableWidget* grid = page == 0 ? w.accountGrid() : page == 1 ? w.quoteGrid() : w.threadGrid();
    QHeaderView* header = grid->horizontalHeader();
    // 端口 / 代码, 买价 / 卖价, 线程状态 / 工作状态: same widths, so only the glyphs differ.
    const int a = page == 0 ? 2 : page == 1 ? 6 : 1, b = page == 0 ? 6 : page == 1 ? 7 : 2;
    const QPoint origin = header->mapTo(&w, QPoint(0, 0));
    // Both crops take the smaller section width, because images of different sizes would always
    // compare unequal.
    const int width = std::min(header->sectionSize(a), header->sectionSize(b));
    const QImage ha = shot.copy(QRect(origin + QPoint(header->sectionViewportPosition(a), 0), QSize(width, header->height())));
    const QImage hb = shot.copy(QRect(origin + QPoint(header->sectionViewportPosition(b), 0), QSize(width, header->height())));
    EXPECT_GT(test::InkIn(ha, ha.rect()), 20);
    EXPECT_NE(ha, hb) << "two different column titles drawn alike: no Chinese glyphs";
  }
  w.notebook()->setCurrentIndex(0);
  // Grabbed again after going back to the first page, where the add and modify buttons are.
  const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  test::ExpectDistinctGlyphs(shot, &w, w.addButton(), w.modifyButton());
  w.hide();
}

}  // namespace
}  // namespace kx::relay::ui

namespace kx::relay::ui {
namespace {

// A second start of the program is noticed on another thread; the window comes forward on its
// own thread (real clock, generous bound).
class MainWindowConcurrentTest : public MainWindowTest {};

TEST_F(MainWindowConcurrentTest, ShouldComeForwardWhenAskedFromAnotherThread) {
  TFrm_Main& w = Window();
  w.show();
  w.showMinimized();
  ASSERT_TRUE(w.isMinimized());
  // The request comes from a thread other than the window's.
  std::thread other([&] { w.RequestBringForward(); });
  other.join();
  // Right after join the window is still minimised: the request is carried out only once the
  // window's own event loop runs, which QTRY then does.
  EXPECT_TRUE(w.isMinimized()) << "nothing happens outside the window's thread";
  QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), 10000);
  EXPECT_TRUE(w.isVisible());
  w.hide();
}

}  // namespace
}  // namespace kx::relay::ui
