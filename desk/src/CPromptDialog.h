// The balloon window: borderless, topmost, never takes the focus. Follows its PromptAnimation
// on a 3 ms timer and shows the image RenderBalloon draws. It is destroyed along one path
// only (Destroy), guarded by a closing flag, so a close from inside the owner's handler of
// the dismissal message cannot destroy it twice. The owner may also delete itself (and with
// it this child window) in that handler: the balloon checks that it still exists before it
// goes on after telling the owner.
#pragma once
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "BalloonPainter.h"
#include "PromptAnimation.h"
#include "PromptGeometry.h"
#include "PromptOptions.h"
#include "platform/Clock.h"

namespace kx::desk {

struct PromptPlacement {
  int x = 0, y = 0, maxWidth = 0, maxHeight = 0;
  bool fixed = false;
};

class CPromptDialog : public QWidget {
  Q_OBJECT

 public:
  // owner: told of the dismissal (may be null, may go away first). icon: used when the
  // options ask for one (null: the application's icon). clock drives the animation.
  CPromptDialog(QObject* owner, const PromptOptions& opt, const QIcon* icon, const PromptPlacement& at,
                const platform::Clock& clock);
  ~CPromptDialog() override;

  // Shows it at its starting place without activating it and starts the show timer.
  void Start();
  // PROMPT_MSG_STOP_TIMERS or PROMPT_MSG_CLOSE_NOW; 1 when handled, 0 otherwise.
  int HandleMessage(unsigned message);
  // Runs the timers due by the clock (the timer's slot; tests call it after moving the clock).
  void Tick();
  // A click at a point of the window, as the mouse handler takes it.
  void ClickAt(QPoint local);

  // The handle the registry gave it (what the owner is told and the caller holds).
  void SetHandle(void* h) { handle_ = h; }
  void* handle() const { return handle_; }

  const Layout& layout() const { return layout_; }
  const PromptAnimation& animation() const { return anim_; }
  const PromptOptions& options() const { return opt_; }
  bool ticked() const { return content_.ticked; }
  bool closing() const { return closing_; }
  QImage Render() const { return RenderBalloon(layout_, content_); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  void Follow();
  // Sends the dismissal message; false when this balloon was destroyed while the owner
  // handled it (nothing of it may be touched then).
  bool Notify(intptr_t lParam);
  void Destroy();

  QPointer<QObject> owner_;
  PromptOptions opt_;
  const platform::Clock& clock_;
  BalloonContent content_;
  Layout layout_;
  PromptAnimation anim_;
  QTimer timer_;
  QImage image_;
  bool closing_ = false;
  void* handle_ = nullptr;
};

}  // namespace kx::desk
