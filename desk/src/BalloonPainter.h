// Renders a whole balloon into one 32-bit image with alpha, as the layered window shows it.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QString>

#include "PromptGeometry.h"

namespace kx::desk {

struct BalloonStyle {
  QString background;  // resource path, empty: a plain panel drawn here
  QMargins border;     // parts of the background kept unstretched
  QColor text;
  QColor remind;
  bool warmPointers;   // pointer column: style 1 or the other images
};
BalloonStyle StyleFor(int style);

// Resource id of the pointer image for a direction (0..5) and style.
int PointerImageId(int dir, int style);
// ":/desk/<id>.png"
QString ImagePath(int id);

struct BalloonContent {
  int style = 1;
  QString title, text, remind;  // remind empty: no remind line
  QFont font;
  QPixmap icon;
  bool ticked = false;
};

QImage RenderBalloon(const Layout& layout, const BalloonContent& c);

// The fonts used for measuring and drawing.
QFont TitleFont(const QFont& base);

}  // namespace kx::desk
