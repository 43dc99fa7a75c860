#include "UiTestSupport.h"

#include <QDir>
#include <QFontMetrics>

#include "platform/Encoding.h"

// The system's font configuration library keeps caches it never frees; that is not ours to
// report under the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Qt hands image work to its own pool threads and synchronises them with futexes the race
// checker cannot see (Qt is not built with it); those hand-offs are not races of ours.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace kx::relay::ui::test {

std::string PutServerLists(const TempDir& dir) {
  dir.Put("kxwholetrade.ini", platform::Utf8ToGbk(
      "[Province]\r\nNum=2\r\nProvince01=东区,21\r\nProvince02=西区,41\r\n"
      "[Futures]\r\nNum=3\r\nFutures01=甲期货,21,8001,JQH\r\nFutures02=乙期货,21,8002\r\n"
      "Futures03=丙期货,41,8101,BQH\r\n"));
  dir.Put("traderaddress/21-" + platform::Utf8ToGbk("东区") + ".ini", platform::Utf8ToGbk(
      "[SERVER]\r\nNum=4\r\n"
      "[SERVER01]\r\nOrderType=1\r\nFuturestype=8001\r\nName=一号主站\r\nAddress=127.0.0.1\r\nTransPort=18601\r\nBroker=0001\r\n"
      "[SERVER02]\r\nOrderType=3\r\nFuturestype=8001\r\nName=skipped type 3\r\nAddress=127.0.0.2\r\nTransPort=1\r\n"
      "[SERVER03]\r\nOrderType=1\r\nFuturestype=8002\r\nName=乙站\r\nAddress=127.0.0.3\r\nTransPort=2\r\nBroker=0002\r\n"
      "[SERVER04]\r\nOrderType=2\r\nFuturestype=8001\r\nName=二号备站\r\nAddress=127.0.0.4\r\nTransPort=18602\r\nBroker=0001\r\n"));
  std::filesystem::create_directories(dir.File("bin"));
  return dir.File("bin");
}

int InkIn(const QImage& img, const QRect& r) {
  const QRect in = r.intersected(img.rect());
  if (in.isEmpty()) return 0;
  const QRgb bg = img.pixel(in.topLeft());
  int n = 0;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) n += img.pixel(x, y) != bg;
  return n;
}

QImage Screenshot(QWidget* w, const std::string& name) {
  w->show();
  QApplication::processEvents();
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(img.save(QString::fromStdString("screenshots/" + name + ".png"))) << name;
  return img;
}

void ExpectDistinctGlyphs(const QImage& shot, QWidget* top, QWidget* a, QWidget* b) {
  const QRect ra(a->mapTo(top, QPoint(0, 0)), a->size());
  const QRect rb(b->mapTo(top, QPoint(0, 0)), b->size());
  // The inside only: a default button's frame differs from the other's whatever the text.
  const QSize common(std::min(ra.width(), rb.width()) - 12, std::min(ra.height(), rb.height()) - 12);
  const QImage ca = shot.copy(QRect(ra.topLeft() + QPoint(6, 6), common));
  const QImage cb = shot.copy(QRect(rb.topLeft() + QPoint(6, 6), common));
  EXPECT_GT(InkIn(shot, ra), 20) << "text drawn at all";
  EXPECT_GT(InkIn(shot, rb), 20) << "text drawn at all";
  EXPECT_NE(ca, cb) << "two different Chinese texts look the same: no Chinese glyphs";
}

void ExpectDistinctCharacters(const QImage& shot, QWidget* top, QLabel* label) {
  const QString text = label->text();
  ASSERT_GE(text.size(), 2);
  const int advance = QFontMetrics(label->font()).horizontalAdvance(text.left(1));
  const QPoint at = label->mapTo(top, label->contentsRect().topLeft());
  const int h = label->contentsRect().height();
  const QImage first = shot.copy(QRect(at, QSize(advance, h)));
  const QImage second = shot.copy(QRect(at + QPoint(advance, 0), QSize(advance, h)));
  EXPECT_GT(InkIn(first, first.rect()), 10) << "text drawn at all";
  EXPECT_NE(first, second) << "the first two characters of a label look the same: no Chinese glyphs";
}

}  // namespace kx::relay::ui::test
