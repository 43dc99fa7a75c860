// Draws the balloon backgrounds (2002, 2003) and pointers (2004..2017) into a folder as PNGs.
// Run once after changing the look; the PNGs are committed and built in as resources.
//   desk_draw_images desk/resources/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

struct Palette {
  QColor top, bottom, border, highlight;
};
const Palette kWarm{QColor(0xFF, 0xFC, 0xF2), QColor(0xFA, 0xEC, 0xC4), QColor(0xD4, 0xB0, 0x6A), QColor(255, 255, 255, 190)};
const Palette kDark{QColor(0x3B, 0x64, 0xA3), QColor(0x1E, 0x37, 0x60), QColor(0x14, 0x27, 0x44), QColor(255, 255, 255, 55)};

QImage Background(const Palette& pal) {
  QImage img(120, 64, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, img.height());
  g.setColorAt(0, pal.top);
  g.setColorAt(1, pal.bottom);
  QRectF r(0.5, 0.5, img.width() - 1, img.height() - 1);
  p.setPen(QPen(pal.border, 1));
  p.setBrush(g);
  p.drawRoundedRect(r, 3, 3);
  p.setPen(QPen(pal.highlight, 1));
  p.drawLine(QPointF(3, 1.5), QPointF(img.width() - 4, 1.5));
  return img;
}

// dir 0 up-left, 1 down-left, 2 up-right, 3 down-right, 4 left, 5 right; tips at the image's
// corner (0..3) or the middle of its outer side (4, 5); the base reaches 3 px into the body.
QImage Pointer(int dir, const Palette& pal) {
  bool side = dir >= 4;
  const int W = side ? 18 : 28, H = side ? 28 : 18;
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPointF tip, a, b;
  if (side) {
    tip = {0.5, H / 2.0};
    a = {W - 2.5, 6};
    b = {W - 2.5, H - 6.0};
  } else {
    tip = {0.5, 0.5};
    a = {6, H - 2.5};
    b = {W - 5.0, H - 2.5};
  }
  QTransform t;
  bool flipH = dir == 2 || dir == 3 || dir == 5;
  bool flipV = dir == 1 || dir == 3;
  if (flipH) t = QTransform(-1, 0, 0, 1, img.width(), 0);
  if (flipV) t = t * QTransform(1, 0, 0, -1, 0, img.height());
  QPolygonF fill;
  if (side) fill << tip << a << QPointF(W, a.y()) << QPointF(W, b.y()) << b;
  else fill << tip << b << QPointF(b.x(), H) << QPointF(a.x(), H) << a;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = side ? QColor((pal.top.red() + pal.bottom.red()) / 2, (pal.top.green() + pal.bottom.green()) / 2,
                           (pal.top.blue() + pal.bottom.blue()) / 2)
                  : (flipV ? pal.bottom : pal.top);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(t.map(fill));
  p.setPen(QPen(pal.border, 1));
  p.drawLine(t.map(QLineF(tip, a)));
  p.drawLine(t.map(QLineF(tip, b)));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  QString dir = QString::fromLocal8Bit(argv[1]);
  bool ok = Background(kDark).save(dir + "/2002.png") && Background(kWarm).save(dir + "/2003.png");
  // Image ids per direction: warm (style 1) and the other style.
  const int ids[6][2] = {{2010, 2011}, {2009, 2006}, {2016, 2017}, {2014, 2015}, {2004, 2005}, {2012, 2013}};
  for (int d = 0; d < 6; ++d) {
    ok = ok && Pointer(d, kWarm).save(dir + QStringLiteral("/%1.png").arg(ids[d][0]));
    ok = ok && Pointer(d, kDark).save(dir + QStringLiteral("/%1.png").arg(ids[d][1]));
  }
  // 2007 and 2008 are not used by any direction; kept as small copies so the id range is whole.
  ok = ok && Pointer(0, kDark).save(dir + "/2007.png") && Pointer(1, kWarm).save(dir + "/2008.png");
  return ok ? 0 : 1;
}
