/*
 * Turns a computed Layout and a BalloonContent into one transparent ARGB image of the whole
 * balloon. StyleFor picks the background resource, the border margins kept unstretched, and the
 * text and remind colours for a style number. A style with no background gets a vector panel whose
 * outline includes the pointer. Any other style gets a stretched background with a separate
 * pointer image on top. RenderBalloon then draws the icon, the bold elided title, the wrapped body
 * and the optional remind line with its tick box into the rectangles the Layout gives, so
 * measuring elsewhere must use these same fonts.
 */
#include "BalloonPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

namespace kx::desk {

// Only styles 1 and 2 have a background image; any other value, including 0 or a negative one,
// takes the empty-path case, which RenderBalloon draws as a plain panel.
BalloonStyle StyleFor(int style) {
  if (style == 1) return {ImagePath(2003), QMargins(3, 5, 7, 6), QColor::fromRgba(0xFF927E3A), QColor::fromRgba(0xFF4073F4), true};
  if (style == 2) return {ImagePath(2002), QMargins(3, 5, 6, 6), QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFFFFC00), false};
  return {QString(), QMargins(), QColor::fromRgba(0xFF3D3D3D), QColor::fromRgba(0xFF000000), false};
}

// Rows are indexed by direction 0..5 and columns by style: column 0 for style 1, column 1 for
// every other style. An out-of-range direction gives 0, and RenderBalloon skips the pointer
// whenever the resulting pixmap fails to load.
int PointerImageId(int dir, int style) {
  static const int kIds[6][2] = {{2010, 2011}, {2009, 2006}, {2016, 2017}, {2014, 2015}, {2004, 2005}, {2012, 2013}};
  if (dir < 0 || dir > 5) return 0;
  return kIds[dir][style == 1 ? 0 : 1];
}

QString ImagePath(int id) { return QStringLiteral(":/desk/%1.png").arg(id); }

// The title is measured in CPromptDialog and drawn here with this same bold copy, so the measured
// width matches what is painted.
QFont TitleFont(const QFont& base) {
  QFont f = base;
  f.setBold(true);
  return f;
}

namespace {

// Rc carries x, y, width and height in the same order as QRect's constructor.
QRect Q(const Rc& r) { return QRect(r.x, r.y, r.w, r.h); }

// Styles without an image: a quiet light panel with the pointer drawn as part of its outline.
void DrawPlainPanel(QPainter& p, const Layout& L) {
  QPainterPath path;
  // Inset by half a pixel so the 1 px antialiased pen falls on whole pixels instead of blurring
  // across two.
  QRectF b = QRectF(Q(L.body)).adjusted(0.5, 0.5, -0.5, -0.5);
  path.addRoundedRect(b, 4, 4);
  // The triangle's tip sits at the pointer rect's outer corner or edge and its base lies on the
  // edge facing the body; for the four corner directions the base starts 4 px in. Uniting it with
  // the rounded body gives one outline with no seam.
  if (L.dir != kNoPointer) {
    QRectF r = QRectF(Q(L.pointer));
    QPolygonF tri;
    switch (L.dir) {
      case kUpLeft: tri << r.topLeft() << QPointF(r.left() + 4, r.bottom()) << QPointF(r.right(), r.bottom()); break;
      case kDownLeft: tri << r.bottomLeft() << QPointF(r.left() + 4, r.top()) << QPointF(r.right(), r.top()); break;
      case kUpRight: tri << r.topRight() << QPointF(r.right() - 4, r.bottom()) << QPointF(r.left(), r.bottom()); break;
      case kDownRight: tri << r.bottomRight() << QPointF(r.right() - 4, r.top()) << QPointF(r.left(), r.top()); break;
      case kLeft: tri << QPointF(r.left(), r.center().y()) << r.topRight() << r.bottomRight(); break;
      case kRight: tri << QPointF(r.right(), r.center().y()) << r.topLeft() << r.bottomLeft(); break;
    }
    QPainterPath t;
    t.addPolygon(tri);
    t.closeSubpath();
    path = path.united(t);
  }
  p.setPen(QPen(QColor(0xB8, 0xBC, 0xC4), 1));
  p.setBrush(QColor(0xFB, 0xFB, 0xFC));
  p.drawPath(path);
}

}  // namespace

QImage RenderBalloon(const Layout& L, const BalloonContent& c) {
  // At least 1x1 so a zero-sized layout still yields a valid image; the transparent fill keeps
  // every pixel outside the balloon see-through in the translucent window.
  QImage img(std::max(1, L.window.w), std::max(1, L.window.h), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  BalloonStyle st = StyleFor(c.style);

  if (st.background.isEmpty()) {
    DrawPlainPanel(p, L);
  } else {
    QPixmap bg(st.background);
    // qDrawBorderPixmap keeps the border margins unscaled and stretches the middle, so one image
    // fits any body size; a missing resource leaves the body unpainted.
    if (!bg.isNull()) qDrawBorderPixmap(&p, Q(L.body), st.border, bg);
    if (L.dir != kNoPointer) {
      QPixmap ptr(ImagePath(PointerImageId(L.dir, c.style)));
      if (!ptr.isNull()) p.drawPixmap(Q(L.pointer), ptr);
    }
  }

  // The layout gives the icon a zero width when no icon was measured, so both checks must pass.
  if (!c.icon.isNull() && L.icon.w > 0) p.drawPixmap(Q(L.icon), c.icon);
  p.setPen(st.text);
  p.setFont(TitleFont(c.font));
  // The title is single-line and elided to its rect width; the body below wraps and is clipped to
  // its own rect so overlong text cannot spill onto the remind line.
  p.drawText(Q(L.title), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(TitleFont(c.font)).elidedText(c.title, Qt::ElideRight, L.title.w));
  p.setFont(c.font);
  p.save();
  p.setClipRect(Q(L.text));
  p.drawText(Q(L.text), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.text);
  p.restore();

  // The tick box is the left part of the remind rect and the text starts kRemindExtra to its
  // right, the same extra width CPromptDialog adds when measuring the line.
  if (!c.remind.isEmpty() && L.remind.w > 0) {
    QRectF box = QRectF(Q(L.tickBox)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(st.remind, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 2, 2);
    if (c.ticked) {
      QPen tick(st.remind, 1.6);
      tick.setCapStyle(Qt::RoundCap);
      p.setPen(tick);
      // Three points form a check mark, from mid-left down to near the bottom and up to the top
      // right, inset so the round caps stay inside the box.
      p.drawPolyline(QPolygonF() << QPointF(box.left() + 2.2, box.center().y())
                                 << QPointF(box.left() + 4.6, box.bottom() - 2.4)
                                 << QPointF(box.right() - 2, box.top() + 2.4));
    }
    p.setPen(st.remind);
    QRect text = Q(L.remind).adjusted(kRemindExtra, 0, 0, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.remind);
  }
  p.end();
  return img;
}

}  // namespace kx::desk
