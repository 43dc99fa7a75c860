/*
 * Builds and runs one balloon window. The constructor turns PromptOptions into BalloonContent and
 * measures the title, body and remind line with the fonts the painter uses. It hands those sizes
 * to ComputeLayout, then sets up the animation and renders the image once. Start shows the window
 * and starts the timer, and Tick advances the animation by the injected clock. A finished
 * animation or a click tells the owner through Notify and then goes to Destroy, the one teardown
 * path, which leaves the registry and defers deletion; after each Notify the code checks the
 * balloon still exists before touching members.
 */
#include "CPromptDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "DeskTexts.h"
#include "PromptRegistry.h"
#include "desk/DeskMessageEvent.h"
#include "platform/Encoding.h"

namespace kx::desk {

namespace {

constexpr int kIconSize = 32;

// A given font is copied as is; otherwise a 12 px font is built with a family list in fallback
// order, the first name converted from GBK.
QFont BalloonFont(const void* given) {
  if (given) return *static_cast<const QFont*>(given);
  QFont f;
  f.setFamilies({QString::fromStdString(platform::GbkToUtf8(text::DefaultFontFamily)), QStringLiteral("SimSun"),
                 QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")});
  f.setPixelSize(12);
  return f;
}

// The screen holding the anchor point, falling back to the primary screen and, with no screen at
// all, a fixed 1024x768 area at the origin; available geometry leaves out areas reserved by the
// desktop.
Rc ScreenFor(QPoint p) {
  QScreen* s = QGuiApplication::screenAt(p);
  if (!s) s = QGuiApplication::primaryScreen();
  if (!s) return {0, 0, 1024, 768};
  QRect g = s->availableGeometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

}  // namespace

// The window's parent is the owner only when the owner is a widget; a plain QObject owner leaves
// it top-level, reached only through the QPointer.
CPromptDialog::CPromptDialog(QObject* owner, const PromptOptions& opt, const QIcon* icon, const PromptPlacement& at,
                             const platform::Clock& clock)
    : QWidget(qobject_cast<QWidget*>(owner),
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      owner_(owner),
      opt_(opt),
      clock_(clock),
      anim_(0, 0, {}, {}) {
  // A translucent background with the painted ARGB image keeps the area outside the balloon shape
  // transparent, and showing without activating plus NoFocus leave keyboard focus where it was.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // Tracking makes mouseMoveEvent fire with no button held, so the cursor can change over the
  // remind line.
  setMouseTracking(true);
  setObjectName(QStringLiteral("CPromptDialog"));

  content_.style = opt.style;
  content_.title = QString::fromStdString(opt.title);
  content_.text = QString::fromStdString(opt.text);
  // An empty remind string is what tells both the layout and the painter to leave the line out.
  content_.remind = opt.remindLine ? QString::fromStdString(opt.remindText) : QString();
  content_.font = BalloonFont(opt.font);
  if (opt.showIcon) {
    QIcon ic = icon ? *icon : QApplication::windowIcon();
    if (!ic.isNull()) content_.icon = ic.pixmap(kIconSize, kIconSize);
  }

  Rc screen = ScreenFor(QPoint(at.x, at.y));
  LayoutInput in;
  in.at = {at.x, at.y};
  in.max = ClampMaxSize({at.maxWidth, at.maxHeight}, screen);
  in.fixed = at.fixed;
  in.screen = screen;
  in.pointerMode = opt.pointerMode;
  in.pointerCorner = opt.pointerCorner;
  if (!content_.icon.isNull()) in.icon = {kIconSize, kIconSize};
  // Texts are measured within the widest body the caller allows, so long texts wrap.
  int wrap = std::max(1, in.max.w - 2 * kPadX - in.icon.w);
  QFontMetrics tf(TitleFont(content_.font)), bf(content_.font);
  // A very tall box so only the width limits measuring; a title wider than wrap is capped at wrap
  // here and elided by the painter.
  QRect t = tf.boundingRect(QRect(0, 0, wrap, 100000), Qt::AlignLeft | Qt::TextSingleLine, content_.title);
  in.title = {std::min(t.width(), wrap), tf.height()};
  if (!content_.text.isEmpty()) {
    QRect b = bf.boundingRect(QRect(0, 0, wrap, 100000), Qt::AlignLeft | Qt::TextWordWrap, content_.text);
    in.text = {b.width(), b.height()};
  }
  // kRemindExtra reserves room for the tick box ahead of the text, matching the offset
  // RenderBalloon applies when drawing.
  if (!content_.remind.isEmpty()) in.remind = {bf.horizontalAdvance(content_.remind) + kRemindExtra, bf.height()};
  layout_ = ComputeLayout(in);
  // In pointer mode 1 the layout picks the corner; writing it back makes options() report the
  // corner actually used.
  if (opt_.pointerMode == 1) opt_.pointerCorner = layout_.corner;

  // The animation needs the final window rect, so it can only be built after layout; the image is
  // rendered here and again only when the tick changes.
  anim_ = PromptAnimation(opt.animation, opt.displayTimeMs, layout_.window, screen);
  image_ = Render();
  resize(layout_.window.w, layout_.window.h);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kAnimTickMs);
  // Connected but not started: nothing moves until Start.
  connect(&timer_, &QTimer::timeout, this, &CPromptDialog::Tick);
}

CPromptDialog::~CPromptDialog() {
  // Also reached when an owner widget takes its child windows with it.
  PromptRegistry::Instance().Remove(this);
}

void CPromptDialog::Start() {
  // The animation's starting position and opacity are applied before show, so the window never
  // appears at its final place first.
  anim_.Start(clock_.Ticks());
  Follow();
  show();
  timer_.start();
}

void CPromptDialog::Follow() {
  move(anim_.position().x, anim_.position().y);
  setWindowOpacity(anim_.opacity() / 255.0);
}

void CPromptDialog::Tick() {
  // After Destroy the object only waits for deleteLater; a timeout already queued must not act on
  // it.
  if (closing_) return;
  if (anim_.Advance(clock_.Ticks())) Follow();
  if (anim_.phase() == PromptPhase::kDone) {
    // With a remind line the owner hears of the timeout with lParam 0; if the owner deleted the
    // balloon during that call, nothing more may be touched.
    if (opt_.remindLine && !Notify(0)) return;
    Destroy();
    return;
  }
  // Wake only when the next timer falls due: every 3 ms while moving, once after staying.
  uint64_t due = anim_.nextDue(), now = clock_.Ticks();
  // UINT64_MAX means no further event: stopped, done, or staying with a display time of 0, which
  // keeps the balloon up until it is closed.
  if (due == UINT64_MAX) {
    timer_.stop();
  } else {
    uint64_t wait = due > now ? due - now : 0;
    // The wait is at least kAnimTickMs and at most a day, so it fits an int; e.g. 4000 ms left of
    // the stay gives one 4000 ms wait. The timer is restarted only when the interval changes,
    // since start() resets its countdown.
    int ms = static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(wait, kAnimTickMs), 24ull * 3600 * 1000));
    if (!timer_.isActive() || timer_.interval() != ms) timer_.start(ms);
  }
}

int CPromptDialog::HandleMessage(unsigned message) {
  if (closing_) return 0;
  // Freezes the animation where it is; the balloon stays shown until a close message or a click.
  if (message == PROMPT_MSG_STOP_TIMERS) {
    anim_.StopTimers();
    timer_.stop();
    return 1;
  }
  if (message == PROMPT_MSG_CLOSE_NOW) {
    Destroy();
    return 1;
  }
  return 0;
}

bool CPromptDialog::Notify(intptr_t lParam) {
  // No owner, or one already gone: nothing to tell, and the balloon surely still exists.
  if (!owner_) return true;
  // sendEvent runs the owner's handler synchronously; the guarded pointer turns null if that
  // handler deleted this balloon, directly or together with its parent.
  QPointer<CPromptDialog> self(this);
  DeskMessageEvent ev(PROMPT_MSG_DISMISSED, handle_, lParam);
  QCoreApplication::sendEvent(owner_.data(), &ev);
  return !self.isNull();
}

void CPromptDialog::Destroy() {
  // The flag turns every later call into a no-op, so a close from inside the owner's handler and
  // the caller's own close cannot both tear down.
  if (closing_) return;
  closing_ = true;
  timer_.stop();
  PromptRegistry::Instance().Remove(this);
  hide();
  // Freed once control is back in the event loop, never under a caller still using it.
  deleteLater();
}

void CPromptDialog::ClickAt(QPoint local) {
  if (closing_) return;
  // A click on the remind line ticks the box and repaints before the owner is told, with lParam 1
  // marking that case.
  bool onRemind = opt_.remindLine && Rc(layout_.remind).contains({local.x(), local.y()});
  if (onRemind) {
    content_.ticked = true;
    image_ = Render();
    update();
  }
  if (!Notify(onRemind ? 1 : 0)) return;
  // Reached only if the balloon survived Notify; if the owner already closed it, closing_ makes
  // HandleMessage return 0 at once.
  HandleMessage(PROMPT_MSG_CLOSE_NOW);
}

void CPromptDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source composition copies the image's alpha into the window as is instead of blending it with
  // what was there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, image_);
}

void CPromptDialog::mousePressEvent(QMouseEvent* e) {
  // Only the left button dismisses; other buttons do nothing.
  if (e->button() == Qt::LeftButton) ClickAt(e->position().toPoint());
}

void CPromptDialog::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  bool onRemind = opt_.remindLine && layout_.remind.contains({p.x(), p.y()});
  setCursor(onRemind ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace kx::desk
