/*
 * Drives the balloon exports and ShowBalloon under an offscreen QApplication with a manual clock,
 * so each test steps the animation tick by tick instead of waiting. Owner turns the dismissal
 * events a balloon sends into a list. Some tests close balloons or delete owners inside that
 * handler, to check that nothing touches a destroyed balloon. Each test ends in TearDown, which
 * closes whatever still shows, delivers deferred deletes and requires the registry to be empty;
 * the drawing test also writes PNGs to look at.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "CPromptDialog.h"
#include "PromptApi.h"
#include "PromptRegistry.h"
#include "desk/DeskCommon.h"
#include "desk/DeskMessageEvent.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"

using namespace kx::desk;

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The offscreen platform lets the tests run without a display; argc and argv are static
    // because QApplication keeps referring to them for its whole life.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "desk_balloon_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    // Pending deferred deletes are delivered while the application still exists, so balloons
    // closed by the last test are destroyed before it is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app_;
  }

 private:
  QApplication* app_ = nullptr;
};
// gtest takes ownership of the environment and runs its SetUp before the first test.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// An owner window that records the dismissal messages it is sent.
class Owner : public QObject {
 public:
  struct Got {
    unsigned message;
    void* balloon;
    intptr_t lParam;
  };
  std::vector<Got> got;
  std::function<void(const Got&)> onMessage;

  // Only desk message events are recorded: wParam carries the balloon's handle and lParam the
  // value the click tests check. onMessage runs after the entry is stored, so a handler that
  // closes balloons still leaves the message counted.
  bool event(QEvent* e) override {
    if (e->type() != static_cast<QEvent::Type>(DESK_MESSAGE_EVENT_TYPE)) return QObject::event(e);
    auto* m = static_cast<DeskMessageEvent*>(e);
    got.push_back({m->message(), m->wParam(), m->lParam()});
    if (onMessage) onMessage(got.back());
    return true;
  }
};

// Delivers pending deferred deletes now, so closed balloons are destroyed and their QPointers turn
// null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// pointerMode 0 puts the balloon's top-left at the placement point with no pointer, so the layout
// does not depend on where the point lies on the screen.
PromptOptions Opt(int displayMs = 100, bool remind = true, int kind = 0) {
  PromptOptions o = DefaultPromptOptions();
  o.text = "保证金不足，请注意风险";
  o.displayTimeMs = displayMs;
  o.remindLine = remind;
  o.kind = kind;
  o.pointerMode = 0;
  return o;
}

// Runs the balloon's timers until it is destroyed or `limit` ms have passed.
void RunFor(platform::ManualClock& clock, QPointer<CPromptDialog> d, int limitMs) {
  // Each step moves the clock one animation tick, 3 ms, then runs the due timers, so a limit of
  // 150 is 50 steps. It stops early once the balloon is destroyed or closing, so a balloon on its
  // way out is never ticked.
  for (int t = 0; t < limitMs && d && !d->closing(); t += kAnimTickMs) {
    clock.Advance(kAnimTickMs);
    d->Tick();
  }
}

class DeskBalloon : public ::testing::Test {
 protected:
  void TearDown() override {
    // Returns 0 once nothing is remembered, since the registry clears the last handle when its
    // balloon goes.
    while (CloseLastBalloon()) {
    }
    for (CPromptDialog* d : QApplication::topLevelWidgets().isEmpty() ? QList<CPromptDialog*>{}
                                                                       : qApp->findChildren<CPromptDialog*>())
      d->HandleMessage(PROMPT_MSG_CLOSE_NOW);
    // Closes balloons still showing as top-level windows that are no longer remembered as the last
    // one.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CPromptDialog*>(w)) d->HandleMessage(PROMPT_MSG_CLOSE_NOW);
    FlushDeletes();
    // A balloon a test left registered fails here, after all deferred deletes have run.
    ASSERT_EQ(PromptRegistry::Instance().Count(), 0u);
  }
  platform::ManualClock clock_;
  Owner owner_;
  // Top-left (200, 150), at most 400 x 300, measured rather than fixed.
  const PromptPlacement at_{200, 150, 400, 300, false};
};

}  // namespace

TEST_F(DeskBalloon, ShouldTellTheOwnerOnceAfterTheHideAnimationAndGoAway) {
  void* handle = nullptr;
  QPointer<CPromptDialog> d = ShowBalloon(&owner_, &handle, Opt(100), at_, nullptr, clock_);
  ASSERT_TRUE(d);
  EXPECT_EQ(handle, d->handle());
  EXPECT_NE(handle, static_cast<void*>(d.data())) << "a handle is not the object's address";
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(d->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_NE(QApplication::focusWidget(), d.data());
  // At 12 opacity per 3 ms tick the fade reaches 252 after 21 ticks, 63 ms, so after 150 ms it is
  // staying, and no message has been sent.
  RunFor(clock_, d, 150);
  EXPECT_EQ(d->animation().phase(), PromptPhase::kStaying);
  EXPECT_TRUE(owner_.got.empty());
  // A further 1000 ms cover the 100 ms stay and the hide, ending in exactly one dismissal with the
  // handle in wParam and 0 in lParam.
  RunFor(clock_, d, 1000);
  ASSERT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(owner_.got[0].message, static_cast<unsigned>(PROMPT_MSG_DISMISSED));
  EXPECT_EQ(owner_.got[0].balloon, handle);
  EXPECT_EQ(owner_.got[0].lParam, 0);
  EXPECT_EQ(PromptRegistry::Instance().Last(), nullptr) << "the remembered handle is cleared at once";
  EXPECT_EQ(CloseLastBalloon(), 0);
  // The handle is dead as soon as the balloon closes, even before its deferred delete runs.
  EXPECT_EQ(SendPromptMessage(handle, PROMPT_MSG_CLOSE_NOW), 0);
  FlushDeletes();
  EXPECT_TRUE(d.isNull());
}

TEST_F(DeskBalloon, ShouldReportClicksWithOrWithoutTheRemindLine) {
  struct Case {
    bool remindLine;
    bool onRemind;
    size_t afterHide;  // messages when it times out instead
    intptr_t lParam;
  } cases[] = {{true, true, 1, 1}, {true, false, 1, 0}, {false, false, 0, 0}};
  for (auto& c : cases) {
    owner_.got.clear();
    QPointer<CPromptDialog> d = ShowBalloon(&owner_, nullptr, Opt(50, c.remindLine), at_, nullptr, clock_);
    ASSERT_TRUE(d);
    const Rc& r = d->layout().remind;
    // Five pixels in from the body's corner lies in the top padding, away from the remind line.
    QPoint p = c.onRemind ? QPoint(r.x + r.w / 2, r.y + r.h / 2) : QPoint(d->layout().body.x + 5, d->layout().body.y + 5);
    d->ClickAt(p);
    ASSERT_EQ(owner_.got.size(), 1u) << "a click always tells the owner";
    EXPECT_EQ(owner_.got[0].lParam, c.lParam);
    EXPECT_EQ(d->ticked(), c.onRemind);
    EXPECT_TRUE(d->closing());
    EXPECT_FALSE(d->isVisible()) << "it vanishes at once, without the hide animation";
    d->ClickAt(p);
    EXPECT_EQ(owner_.got.size(), 1u) << "a closing balloon ignores further clicks";
    FlushDeletes();
    EXPECT_TRUE(d.isNull());

    owner_.got.clear();
    // A second balloon per case takes the timeout path with the same settings.
    d = ShowBalloon(&owner_, nullptr, Opt(50, c.remindLine), at_, nullptr, clock_);
    RunFor(clock_, d, 2000);
    EXPECT_EQ(owner_.got.size(), c.afterHide) << "remind line " << c.remindLine;
    FlushDeletes();
  }
}

TEST_F(DeskBalloon, ShouldSurviveTheOwnerClosingItFromInsideTheMessage) {
  void* handle = nullptr;
  int closes = 0;
  // The handler tries three closes of one balloon; whichever acts first ends it, so the results
  // sum to exactly 1.
  owner_.onMessage = [&](const Owner::Got& g) {
    closes += CloseLastBalloon();
    closes += SendPromptMessage(g.balloon, PROMPT_MSG_CLOSE_NOW);
    closes += SendPromptMessage(g.balloon, PROMPT_MSG_STOP_TIMERS);
  };
  QPointer<CPromptDialog> d = ShowBalloon(&owner_, &handle, Opt(20), at_, nullptr, clock_);
  d->ClickAt(QPoint(d->layout().remind.x + 2, d->layout().remind.y + 2));
  EXPECT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(closes, 1) << "the first close inside the handler destroys it; the rest find it gone";
  FlushDeletes();
  EXPECT_TRUE(d.isNull());

  owner_.got.clear();
  closes = 0;
  d = ShowBalloon(&owner_, &handle, Opt(20), at_, nullptr, clock_);
  RunFor(clock_, d, 2000);  // the same from the end of the hide animation
  EXPECT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(closes, 1);
  FlushDeletes();
  EXPECT_TRUE(d.isNull());
}

// An owner window that deletes itself, and with it the balloon it owns, while it handles the
// dismissal message: the balloon must not touch itself afterwards (ASan sees any use).
class SelfDeletingOwner : public QWidget {
 public:
  // Deleting the widget deletes its child balloon while the balloon is still inside the code that
  // sent the message.
  explicit SelfDeletingOwner(int* got) : got_(got) {}
  bool event(QEvent* e) override {
    if (e->type() != static_cast<QEvent::Type>(DESK_MESSAGE_EVENT_TYPE)) return QWidget::event(e);
    ++*got_;
    delete this;
    return true;
  }

 private:
  int* got_;
};

TEST_F(DeskBalloon, ShouldLeaveItselfAloneWhenTheOwnerDeletesItselfOnTheMessage) {
  // Both ways a balloon tells its owner are covered: a click, and the end of the hide animation.
  for (bool byClick : {true, false}) {
    SCOPED_TRACE(byClick ? "click" : "end of the hide animation");
    int got = 0;
    QPointer<SelfDeletingOwner> owner = new SelfDeletingOwner(&got);
    void* h = nullptr;
    QPointer<CPromptDialog> d = ShowBalloon(owner.data(), &h, Opt(20), at_, nullptr, clock_);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->parent(), owner.data()) << "the balloon is the owner window's child";
    if (byClick) {
      d->ClickAt(QPoint(d->layout().body.x + 5, d->layout().body.y + 5));
    } else {
      // Loops until the QPointer turns null rather than testing closing, since the owner's
      // self-deletion takes the balloon with it during a Tick.
      for (int t = 0; t < 2000 && d; t += kAnimTickMs) {
        clock_.Advance(kAnimTickMs);
        d->Tick();
      }
    }
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(owner.isNull());
    EXPECT_TRUE(d.isNull()) << "gone with its owner";
    // The registry forgot the balloon when it was destroyed, so the handle names nothing and no
    // entry remains.
    EXPECT_EQ(SendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 0);
    EXPECT_EQ(PromptRegistry::Instance().Count(), 0u);
    FlushDeletes();
  }
}

TEST_F(DeskBalloon, ShouldNeverHandOutTheSameHandleTwice) {
  std::vector<void*> handles;
  void* stale = nullptr;
  // Forty show-and-close rounds; display time 0 keeps each balloon until its close-now, so none
  // ends on its own.
  for (int i = 0; i < 40; ++i) {
    void* h = nullptr;
    QPointer<CPromptDialog> d = ShowBalloon(&owner_, &h, Opt(0), at_, nullptr, clock_);
    ASSERT_TRUE(d);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::count(handles.begin(), handles.end(), h), 0) << "handle " << h << " came back";
    handles.push_back(h);
    if (stale) {
      // The new balloon may well live where the old one did; the old handle still names nothing.
      EXPECT_EQ(PromptRegistry::Instance().Find(stale), nullptr);
      EXPECT_EQ(SendPromptMessage(stale, PROMPT_MSG_CLOSE_NOW), 0);
      EXPECT_FALSE(d->closing()) << "a stale handle closed a later balloon";
    }
    EXPECT_EQ(SendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 1);
    FlushDeletes();  // freed now, so its memory is free for the next one
    stale = h;
  }
  // A value the registry never handed out names nothing.
  EXPECT_EQ(SendPromptMessage(reinterpret_cast<void*>(0x1234), PROMPT_MSG_CLOSE_NOW), 0);
}

TEST_F(DeskBalloon, ShouldKeepOneBalloonOfKindsOneAndTwo) {
  void* first = nullptr;
  QPointer<CPromptDialog> a = ShowBalloon(&owner_, &first, Opt(0, true, 1), at_, nullptr, clock_);
  void* second = nullptr;
  QPointer<CPromptDialog> b = ShowBalloon(&owner_, &second, Opt(0, true, 1), at_, nullptr, clock_);
  ASSERT_TRUE(b);
  // The first kind-1 balloon got a close-now inside ShowBalloon and may exist until deferred
  // deletes run, so null or closing both pass.
  EXPECT_TRUE(a.isNull() || a->closing()) << "a new kind-1 balloon replaces the old";
  EXPECT_TRUE(owner_.got.empty()) << "replacing is not a dismissal by the user";
  EXPECT_EQ(PromptRegistry::Instance().LastOfKind(1), second);

  void* c1 = nullptr;
  ASSERT_TRUE(ShowBalloon(&owner_, &c1, Opt(0, true, 2), at_, nullptr, clock_));
  // Kind 2 refuses a second balloon while the first is remembered; the sentinel shows *out stays
  // untouched.
  void* sentinel = reinterpret_cast<void*>(0x1234);
  void* c2 = sentinel;
  EXPECT_EQ(ShowBalloon(&owner_, &c2, Opt(0, true, 2), at_, nullptr, clock_), nullptr);
  EXPECT_EQ(c2, sentinel) << "the out handle is not written";
  // Two remain, the second kind-1 and the first kind-2, since the replaced kind-1 left the
  // registry when it was closed.
  EXPECT_EQ(PromptRegistry::Instance().Count(), 2u);
  EXPECT_EQ(SendPromptMessage(c1, PROMPT_MSG_CLOSE_NOW), 1);
  // Closing the kind-2 balloon cleared its remembered handle, so a new one is allowed.
  EXPECT_NE(ShowBalloon(&owner_, &c2, Opt(0, true, 2), at_, nullptr, clock_), nullptr) << "once it is gone";
  // Several ordinary balloons live side by side.
  ShowBalloon(&owner_, nullptr, Opt(0), at_, nullptr, clock_);
  ShowBalloon(&owner_, nullptr, Opt(0), at_, nullptr, clock_);
  EXPECT_EQ(PromptRegistry::Instance().Count(), 4u);
}

TEST_F(DeskBalloon, ShouldStopItsTimersOnRequestAndStayUntilClosed) {
  void* h = nullptr;
  QPointer<CPromptDialog> d = ShowBalloon(&owner_, &h, Opt(100), at_, nullptr, clock_);
  // 30 ms is ten ticks, part-way into the fade, so the opacity frozen here is not the final one.
  RunFor(clock_, d, 30);
  int opacity = d->animation().opacity();
  EXPECT_EQ(SendPromptMessage(h, PROMPT_MSG_STOP_TIMERS), 1);
  // After the stop, ticks change nothing: no hide, no close, same opacity.
  RunFor(clock_, d, 5000);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->closing());
  EXPECT_EQ(d->animation().opacity(), opacity);
  // An unknown message number is answered with 0.
  EXPECT_EQ(SendPromptMessage(h, 12345), 0);
  // The first close finds the stopped balloon as last; the second finds nothing remembered.
  EXPECT_EQ(CloseLastBalloon(), 1);
  EXPECT_EQ(CloseLastBalloon(), 0);
  EXPECT_TRUE(owner_.got.empty()) << "closing by message tells no one";

  // With display time 0 the balloon stays through 28800 ticks and then a one-day jump of the
  // clock.
  d = ShowBalloon(&owner_, &h, Opt(0), at_, nullptr, clock_);  // display time 0
  RunFor(clock_, d, 24 * 3600 * 1000 / 1000);
  clock_.Advance(24ull * 3600 * 1000);
  d->Tick();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->animation().phase(), PromptPhase::kStaying);
  EXPECT_TRUE(d->isVisible());
}

TEST_F(DeskBalloon, ShouldGoWithAnOwnerWindowThatIsDestroyedFirst) {
  auto* ownerWindow = new QWidget;
  void* h = nullptr;
  QPointer<CPromptDialog> d = ShowBalloon(ownerWindow, &h, Opt(0), at_, nullptr, clock_);
  ASSERT_TRUE(d);
  // Deleting the owner widget deletes its child balloon at once, and the registry entry with it.
  delete ownerWindow;
  EXPECT_TRUE(d.isNull());
  EXPECT_EQ(SendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 0);
  EXPECT_EQ(CloseLastBalloon(), 0);

  auto* plainOwner = new Owner;
  // With a plain QObject owner deleted, the balloon must still end up destroyed after its timers
  // run out.
  d = ShowBalloon(plainOwner, &h, Opt(10), at_, nullptr, clock_);
  delete plainOwner;
  RunFor(clock_, d, 2000);  // nobody left to tell
  FlushDeletes();
  EXPECT_TRUE(d.isNull());
}

TEST_F(DeskBalloon, ShouldShowNothingOffTheUiThread) {
  void* sentinel = reinterpret_cast<void*>(0x77);
  void* out = sentinel;
  int closed = -1;
  // Both calls run on a second thread, where OnUiThread fails: no balloon, *out untouched and 0
  // from the close.
  std::thread t([&] {
    PromptSettings s{};
    ShowPrompt(&owner_, &out, &s, 10, 10, 200, 100, nullptr, 0);
    closed = CloseLastBalloon();
  });
  t.join();
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(PromptRegistry::Instance().Count(), 0u);
}

TEST_F(DeskBalloon, ShouldShowHostileSettingsOnTheScreen) {
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  PromptSettingsEx s;
  std::memset(&s, 0xB2, sizeof s);  // no NULs, lead bytes everywhere, absurd numbers
  // The fill also overwrote the font pointer, so it is set to null.
  s.font = nullptr;
  struct Case {
    int x, y, w, h, fixed;
  } cases[] = {{INT32_MIN, INT32_MAX, -1, -1, 0}, {INT32_MAX, 0, INT32_MAX, INT32_MAX, 1}, {50, 50, 0, 0, 1}};
  for (auto& c : cases) {
    void* h = nullptr;
    ShowPromptEx(&owner_, &h, &s, c.x, c.y, c.w, c.h, nullptr, c.fixed);
    ASSERT_NE(h, nullptr);
    auto* d = static_cast<CPromptDialog*>(PromptRegistry::Instance().Find(h));
    ASSERT_NE(d, nullptr);
    QRect g(d->layout().window.x, d->layout().window.y, d->layout().window.w, d->layout().window.h);
    EXPECT_TRUE(screen.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    EXPECT_EQ(SendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 1);
  }
  // All nulls mean default settings, no owner and no out handle; CloseLastBalloon still reaches it
  // through the remembered handle.
  ShowPrompt(nullptr, nullptr, nullptr, 10, 10, 300, 200, nullptr, 0);  // all defaults, no owner, no out
  EXPECT_EQ(CloseLastBalloon(), 1);
}

// Whether an opaque pixel has the background colour of a style: the warm light gradient of
// style 1, the dark blue one of style 2, the plain light panel otherwise.
bool InStyleBackground(QRgb c, int style) {
  struct Range {
    QColor a, b;
  };
  Range r = style == 1   ? Range{QColor(0xFF, 0xFC, 0xF2), QColor(0xFA, 0xEC, 0xC4)}
            : style == 2 ? Range{QColor(0x3B, 0x64, 0xA3), QColor(0x1E, 0x37, 0x60)}
                         : Range{QColor(0xFB, 0xFB, 0xFC), QColor(0xFB, 0xFB, 0xFC)};
  // Each channel may lie anywhere between the two gradient ends with 3 of slack either way, and
  // the pixel must be fully opaque.
  auto within = [](int v, int x, int y) { return v >= std::min(x, y) - 3 && v <= std::max(x, y) + 3; };
  return qAlpha(c) == 255 && within(qRed(c), r.a.red(), r.b.red()) && within(qGreen(c), r.a.green(), r.b.green()) &&
         within(qBlue(c), r.a.blue(), r.b.blue());
}

// The line four pixels in from the window's edge on the pointer's side crosses the pointer
// only: its opaque pixels exist, lie within the pointer image, and on the window's half (or,
// for side pointers, the side) that the direction names.
bool PointerDrawnAtItsSide(const QImage& img, const Layout& L) {
  const bool side = L.dir == kLeft || L.dir == kRight;
  const bool far = L.dir == kDownLeft || L.dir == kDownRight || L.dir == kRight;
  // The scan line is 4 pixels from the near edge or 5 from the far one, inside the 15 rows or
  // columns the pointer adds beside the body. For kUpLeft in a 240-wide window it is row 4; its
  // opaque run must lie in the pointer's x range and end before x = 120.
  const int line = far ? (side ? L.window.w : L.window.h) - 5 : 4;
  const int length = side ? L.window.h : L.window.w;
  int first = -1, last = -1;
  for (int k = 0; k < length; ++k) {
    QRgb c = side ? img.pixel(line, k) : img.pixel(k, line);
    // Pixels with alpha above 100 count as drawn; fainter ones are ignored.
    if (qAlpha(c) > 100) {
      if (first < 0) first = k;
      last = k;
    }
  }
  if (first < 0) return false;
  const Rc& p = L.pointer;
  // Side pointers also require the image to touch the window's left or right edge.
  if (side) return first >= p.y && last < p.bottom() && (L.dir == kLeft ? p.x == 0 : p.right() == L.window.w);
  bool onLeft = last < L.window.w / 2, onRight = first >= L.window.w / 2;
  bool wantLeft = L.dir == kUpLeft || L.dir == kDownLeft;
  return first >= p.x && last < p.right() && (wantLeft ? onLeft : onRight);
}

// Writes each style and pointer direction to screenshots/desk/ for a person to look at.
TEST_F(DeskBalloon, ShouldDrawEveryStyleAndPointer) {
  // Saving a PNG fails unless the folder exists.
  QDir().mkpath("screenshots/desk");
  // Without a style the icon falls back to an empty QIcon.
  QIcon icon = QApplication::style() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation) : QIcon();
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Quadrant anchors sit 200 pixels from two edges; side ones sit 2 pixels from an edge, inside
  // kEdgeNear, so DirectionForAnchor picks kLeft and kRight.
  struct Anchor {
    const char* name;
    QPoint at;
  } anchors[] = {
      {"up_left", {screen.left() + 200, screen.top() + 150}},
      {"down_left", {screen.left() + 200, screen.bottom() - 150}},
      {"up_right", {screen.right() - 200, screen.top() + 150}},
      {"down_right", {screen.right() - 200, screen.bottom() - 150}},
      {"left", {screen.left() + 2, screen.center().y()}},
      {"right", {screen.right() - 2, screen.center().y()}},
  };
  // Seven layouts per style: i = -1 is an icon balloon at (300, 200) without a pointer, and 0..5
  // use the anchors in PointerDir order, so the chosen direction must equal i.
  for (int style : {1, 2, 0}) {
    for (int i = -1; i < 6; ++i) {
      PromptOptions o = DefaultPromptOptions();
      o.style = style;
      o.title = "委托提醒";
      o.text = "您的委托 IF2403 买开 2 手已全部成交，成交价 3521.4。";
      o.pointerMode = i < 0 ? 0 : 1;
      o.showIcon = i < 0;
      QPoint at = i < 0 ? QPoint(300, 200) : anchors[i].at;
      QPointer<CPromptDialog> d = ShowBalloon(&owner_, nullptr, o, {at.x(), at.y(), 320, 200, false}, &icon, clock_);
      ASSERT_TRUE(d);
      const Layout& L = d->layout();
      if (i >= 0) {
        EXPECT_EQ(L.dir, i);
      }
      QImage img = d->Render();
      QString name = QStringLiteral("screenshots/desk/style%1_%2.png").arg(style).arg(i < 0 ? "icon" : anchors[i].name);
      EXPECT_TRUE(img.save(name)) << name.toStdString();
      // Solid inside the body, clear outside it and the pointer, the pointer drawn at its tip.
      EXPECT_GT(qAlpha(img.pixel(L.body.x + L.body.w / 2, L.body.y + L.body.h / 2)), 200);
      // The style's background: the padding left of the texts, halfway down.
      QRgb bg = img.pixel(L.body.x + 8, L.body.y + L.body.h / 2);
      EXPECT_TRUE(InStyleBackground(bg, style)) << name.toStdString() << std::hex << " 0x" << bg;
      if (i >= 0) {
        EXPECT_TRUE(PointerDrawnAtItsSide(img, L)) << name.toStdString();
      }
      if (i >= 0) {
        // The corner diagonally away from the pointer must be transparent unless the body covers
        // it.
        Pt far{L.pointer.x < L.window.w / 2 ? L.window.w - 1 : 0, L.pointer.y < L.window.h / 2 ? 0 : L.window.h - 1};
        // For side pointers the vertical choice follows the pointer's row: a pointer starting at
        // row 0 checks the bottom row, otherwise the top.
        if (i >= 4) far.y = L.pointer.y < 1 ? L.window.h - 1 : 0;
        if (!L.body.contains(far)) {
          EXPECT_EQ(qAlpha(img.pixel(far.x, far.y)), 0) << name.toStdString();
        }
        // Just inside the pointer's base, where it meets the body.
        const Rc& p = L.pointer;
        QPoint base;
        // Points just inside the pointer's base, within the kPointerOverlap it shares with the
        // body, must be opaque, so the join shows no gap.
        switch (i) {
          case kUpLeft: base = {p.x + p.w / 2, p.bottom() - kPointerOverlap - 2}; break;
          case kDownLeft: base = {p.x + p.w / 2, p.y + kPointerOverlap + 1}; break;
          case kUpRight: base = {p.right() - p.w / 2, p.bottom() - kPointerOverlap - 2}; break;
          case kDownRight: base = {p.right() - p.w / 2, p.y + kPointerOverlap + 1}; break;
          case kLeft: base = {p.right() - kPointerOverlap - 2, p.y + p.h / 2}; break;
          case kRight: base = {p.x + kPointerOverlap + 1, p.y + p.h / 2}; break;
        }
        EXPECT_GT(qAlpha(img.pixel(base)), 200) << name.toStdString();
      }
      d->HandleMessage(PROMPT_MSG_CLOSE_NOW);
    }
  }
  // The window itself paints the same image.
  PromptOptions o = Opt(0);
  o.pointerMode = 1;
  QPointer<CPromptDialog> d = ShowBalloon(&owner_, nullptr, o, {300, 200, 320, 200, false}, nullptr, clock_);
  // grab paints the real widget. Three points, the body centre, just above an up pointer's base
  // and the bottom-left corner, must match the offscreen Render.
  QImage grabbed = d->grab().toImage();
  EXPECT_EQ(grabbed.size(), QSize(d->layout().window.w, d->layout().window.h));
  EXPECT_TRUE(grabbed.save("screenshots/desk/window_grab.png"));
  const Layout& g = d->layout();
  QImage rendered = d->Render();
  for (QPoint q : {QPoint(g.body.x + g.body.w / 2, g.body.y + g.body.h / 2),
                   QPoint(g.pointer.x + g.pointer.w / 2, g.pointer.bottom() - kPointerOverlap - 2), QPoint(0, g.window.h - 1)})
    EXPECT_EQ(grabbed.pixel(q), rendered.pixel(q)) << q.x() << "," << q.y();
  const Rc& r = d->layout().remind;
  // Three pixels into the remind line lies on its tick box at the line's left edge; the saved
  // image shows the ticked state.
  d->ClickAt(QPoint(r.x + 3, r.y + r.h / 2));
  EXPECT_TRUE(d->Render().save("screenshots/desk/remind_ticked.png"));
}

TEST_F(DeskBalloon, ShouldRunItsOwnTimersOnTheEventLoop) {
  PromptSettings s{};
  // Real timers this time, since ShowPrompt uses the system clock. The remind line is on because a
  // balloon without it tells no one when it times out, and that message is what ends the loop.
  s.displayTime = 20;
  s.remindLine = 1;
  s.animation = 4;  // slide from the bottom: many ticks
  void* h = nullptr;
  ShowPrompt(&owner_, &h, &s, 100, 100, 300, 200, nullptr, 0);
  ASSERT_NE(h, nullptr);
  QPointer<CPromptDialog> d = static_cast<CPromptDialog*>(PromptRegistry::Instance().Find(h));
  ASSERT_TRUE(d);
  // Bounded, not timed: the event loop alone must bring it in, keep it and take it away.
  for (int i = 0; i < 3000 && owner_.got.empty(); ++i) {
    // Each round runs the event loop for 5 ms, so 3000 rounds bound the wait at about 15 seconds
    // without fixing how long the animation takes.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_EQ(owner_.got.size(), 1u);
  EXPECT_EQ(owner_.got[0].balloon, h);
  FlushDeletes();
  EXPECT_TRUE(d.isNull());
}
