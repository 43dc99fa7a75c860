// The server selection dialog over trade-server lists on disk: provinces fill the company
// list, companies the server grid, the search drop-down selects a company, "选择" hands the
// chosen server to the editor's draft.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QInputMethodEvent>
#include <QTimer>

#include "UiTestSupport.h"
#include "platform/Encoding.h"
#include "relay/ui/TFrm_Select.h"

namespace kx::relay::ui {
namespace {

// Builds a QString from a UTF-8 literal; every expected Chinese text in these tests goes through
// it.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Typing as the operator does: Latin letters as keys, Chinese through the input method.
void Type(QLineEdit* field, const QString& text) {
  for (QChar ch : text) {
    // ASCII characters become real key clicks. Anything else is delivered as a committed
    // input-method event, since QTest key clicks cannot produce those characters. Each character
    // is sent separately, so the field changes once per character.
    if (ch.unicode() < 0x80) {
      QTest::keyClick(field, ch.toLatin1());
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(ch));
      QApplication::sendEvent(field, &commit);
    }
  }
}

QStringList Items(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

QStringList Column(QTableWidget* t, int c) {
  QStringList out;
  // A missing cell becomes an empty string, so the list always has one entry per row and a short
  // row shows up in the comparison.
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return out;
}

class SelectDialogTest : public test::OffscreenTest {
 protected:
  // Members are initialised in declaration order. The temporary directory must exist before
  // PutServerLists writes into it, and bin_ must be set before sel_ is built from it, so these
  // three lines must keep their order.
  test::TempDir dir_;
  std::string bin_ = test::PutServerLists(dir_);
  ServerSelection sel_{bin_};
};

TEST_F(SelectDialogTest, ShouldListCompaniesOfTheProvinceAndServersOfTheCompany) {
  TFrm_Select dlg(sel_);
  EXPECT_EQ(Items(dlg.provinceList()), QStringList({U("东区"), U("西区")}));
  EXPECT_EQ(dlg.companyList()->count(), 0) << "nothing chosen yet";

  dlg.provinceList()->setCurrentRow(0);
  EXPECT_EQ(Items(dlg.companyList()), QStringList({U("甲期货"), U("乙期货")}));
  // Choosing a province selects its first company by itself, which is why the grid is already
  // filled here without touching the company list.
  EXPECT_EQ(dlg.companyList()->currentRow(), 0) << "the first company is selected";
  EXPECT_EQ(Column(dlg.serverGrid(), 0), QStringList({U("一号主站"), U("二号备站")}));
  EXPECT_EQ(Column(dlg.serverGrid(), 1), QStringList({"127.0.0.1", "127.0.0.4"}));
  EXPECT_EQ(Column(dlg.serverGrid(), 2), QStringList({"18601", "18602"}));
  EXPECT_EQ(Column(dlg.serverGrid(), 3), QStringList({"0001", "0001"}));
  EXPECT_EQ(Column(dlg.serverGrid(), 4), QStringList({"8001", "8001"}));

  dlg.companyList()->setCurrentRow(1);
  EXPECT_EQ(Column(dlg.serverGrid(), 0), QStringList({U("乙站")}));

  // A province without a server file: its company is listed, its grid stays empty.
  dlg.provinceList()->setCurrentRow(1);
  EXPECT_EQ(Items(dlg.companyList()), QStringList({U("丙期货")}));
  // The province's company list still comes from the lists, but with no server file the grid is
  // left with zero rows.
  EXPECT_EQ(dlg.serverGrid()->rowCount(), 0);
}

TEST_F(SelectDialogTest, ShouldOfferCompaniesFoundByNameOrShortNameInTheDropDown) {
  TFrm_Select dlg(sel_);
  // The dialog must be shown, because a child of a hidden window never reports itself visible and
  // the drop-down visibility checks would always fail.
  dlg.show();
  struct Case {
    const char* typed;
    QStringList found;
  } cases[] = {
      {"甲", {U("甲期货")}},
      {"jq", {U("甲期货")}},  // short name, either case
      {"B", {U("丙期货")}},
      {"丁", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Clearing first keeps the text of the previous case from adding to this one. The empty case
    // types nothing, so the drop-down must be empty and hidden.
    dlg.searchField()->clear();
    Type(dlg.searchField(), U(c.typed));
    EXPECT_EQ(Items(dlg.searchDropDown()), c.found);
    EXPECT_EQ(dlg.searchDropDown()->isVisible(), !c.found.isEmpty());
  }
  // Choosing what was found selects its province and the company, and lists its servers.
  QTest::keyClicks(dlg.searchField(), "jq");
  QListWidgetItem* item = dlg.searchDropDown()->item(0);
  ASSERT_NE(item, nullptr);
  // List items get mouse events through the viewport, so the click goes to the viewport at the
  // centre of the item's rectangle.
  QTest::mouseClick(dlg.searchDropDown()->viewport(), Qt::LeftButton, {},
                    dlg.searchDropDown()->visualItemRect(item).center());
  EXPECT_FALSE(dlg.searchDropDown()->isVisible());
  EXPECT_EQ(dlg.provinceList()->currentRow(), 0);
  EXPECT_EQ(Items(dlg.companyList()), QStringList({U("甲期货"), U("乙期货")}));
  EXPECT_EQ(dlg.companyList()->currentRow(), 0);
  EXPECT_EQ(dlg.serverGrid()->rowCount(), 2);
  EXPECT_EQ(dlg.searchField()->text(), U("甲期货"));
}

TEST_F(SelectDialogTest, ShouldHandTheSelectedServerToTheDraftOnSelect) {
  TFrm_Select dlg(sel_);
  dlg.provinceList()->setCurrentRow(0);
  // exec() blocks in its own event loop, so the row selection and click are queued with a zero
  // timer and run only once the dialog is modal.
  QTimer::singleShot(0, &dlg, [&] {
    dlg.serverGrid()->selectRow(1);
    dlg.selectButton()->click();
  });
  ASSERT_EQ(dlg.exec(), QDialog::Accepted);
  AccountDraft d;
  // Setting account beforehand shows that TakeChoice fills in the server fields and leaves the
  // others as they were.
  d.account = "kept";
  ASSERT_TRUE(dlg.TakeChoice(&d));
  EXPECT_EQ(d.address, "127.0.0.4");
  EXPECT_EQ(d.port, "18602");
  EXPECT_EQ(d.broker, "0001");
  EXPECT_EQ(d.futuresType, 8001);
  EXPECT_EQ(d.account, "kept");

  // Shown again and cancelled: no choice is handed out, not even the old one.
  QTimer::singleShot(0, &dlg, [&] { dlg.cancelButton()->click(); });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  AccountDraft untouched;
  EXPECT_FALSE(dlg.TakeChoice(&untouched));
  EXPECT_TRUE(untouched.address.empty());
}

TEST_F(SelectDialogTest, ShouldStayOpenWhenSelectIsPressedWithoutAServer) {
  TFrm_Select dlg(sel_);
  dlg.provinceList()->setCurrentRow(1);  // no servers listed
  dlg.show();
  // Row 1 has no servers, so no row is selected; the click must neither close the dialog nor
  // produce a choice.
  dlg.selectButton()->click();
  EXPECT_TRUE(dlg.isVisible());
  AccountDraft d;
  EXPECT_FALSE(dlg.TakeChoice(&d));
  dlg.hide();
}

TEST_F(SelectDialogTest, ShouldShowListsGridAndSearchPromptInTheScreenshot) {
  TFrm_Select dlg(sel_);
  EXPECT_EQ(dlg.windowTitle(), U("交易服务器列表"));
  EXPECT_EQ(dlg.searchField()->placeholderText(), U("请输入期货公司名称或简拼搜索"));
  QStringList headers;
  for (int c = 0; c < dlg.serverGrid()->columnCount(); ++c) headers << dlg.serverGrid()->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, QStringList({U("服务器名称"), U("服务器IP"), U("端口"), U("代码"), U("唯一标识")}));
  const int widths[] = {160, 110, 50, 40, 60};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(dlg.serverGrid()->columnWidth(c), widths[c]) << c;
  dlg.provinceList()->setCurrentRow(0);
  const QImage shot = test::Screenshot(&dlg, "relay_select");
  // The grid's area, mapped into dialog coordinates, must exceed 500 by InkIn's measure, so a grid
  // that draws no rows fails here.
  EXPECT_GT(test::InkIn(shot, QRect(dlg.serverGrid()->mapTo(&dlg, QPoint(0, 0)), dlg.serverGrid()->size())), 500)
      << "the server grid";
  test::ExpectDistinctGlyphs(shot, &dlg, dlg.selectButton(), dlg.cancelButton());
  dlg.hide();
}

}  // namespace
}  // namespace kx::relay::ui
