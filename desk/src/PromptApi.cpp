// The balloon exports.
#include <QApplication>
#include <QThread>

#include "CPromptDialog.h"
#include "PromptApi.h"
#include "PromptRegistry.h"
#include "desk/DeskCommon.h"

using namespace kx::desk;

namespace {

// Requires a full QApplication, not only a core application, and the calling thread to be the one
// it lives on; with no application object every export does nothing.
bool OnUiThread() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// Shared by both show exports: the owner and icon handles are taken as the QObject owner and the
// QIcon. A nonzero fixedSize makes the caller's size the balloon's size, and the system clock
// drives the timers.
void Show(HWND owner, HWND* balloon, const PromptOptions& opt, int x, int y, int maxW, int maxH, HICON icon,
          int fixedSize) {
  ShowBalloon(static_cast<QObject*>(owner), balloon, opt, {x, y, maxW, maxH, fixedSize != 0},
              static_cast<const QIcon*>(icon), platform::SystemClock::Instance());
}

}  // namespace

CPromptDialog* kx::desk::ShowBalloon(QObject* owner, void** out, const PromptOptions& opt, const PromptPlacement& at,
                                     const QIcon* icon, const platform::Clock& clock) {
  if (!OnUiThread()) return nullptr;
  PromptRegistry& reg = PromptRegistry::Instance();
  // Kind 1 replaces: the remembered kind-1 balloon gets a close-now through SendPromptMessage,
  // which skips a handle already gone. Kind 2 refuses while one is remembered, returning before
  // anything is created or *out is written.
  if (opt.kind == 1) {
    if (void* old = reg.LastOfKind(1)) SendPromptMessage(old, PROMPT_MSG_CLOSE_NOW);
  } else if (opt.kind == 2 && reg.LastOfKind(2)) {
    return nullptr;
  }
  auto* d = new CPromptDialog(owner, opt, icon, at, clock);
  // The handle is registered and given to the balloon before Start, so it exists and is remembered
  // as the last shown before the show animation begins.
  void* handle = reg.Add(d, opt.kind);
  d->SetHandle(handle);
  if (out) *out = handle;
  d->Start();
  return d;
}

extern "C" DESK_EXPORT void ShowPrompt(HWND owner, HWND* balloon, const PromptSettings* settings, int x, int y,
                                       int maxWidth, int maxHeight, HICON icon, int fixedSize) {
  Show(owner, balloon, PromptOptionsFrom(settings), x, y, maxWidth, maxHeight, icon, fixedSize);
}

extern "C" DESK_EXPORT void ShowPromptEx(HWND owner, HWND* balloon, const PromptSettingsEx* settings, int x, int y,
                                         int maxWidth, int maxHeight, HICON icon, int fixedSize) {
  Show(owner, balloon, PromptOptionsFrom(settings), x, y, maxWidth, maxHeight, icon, fixedSize);
}

// Returns 0 off the UI thread or for a handle the registry does not hold, such as null or that of
// a removed balloon; otherwise it returns the balloon's own answer.
extern "C" DESK_EXPORT int SendPromptMessage(HWND balloon, unsigned message) {
  // A handle is only ever turned into the object the registry holds for it.
  if (!OnUiThread()) return 0;
  auto* d = static_cast<CPromptDialog*>(PromptRegistry::Instance().Find(balloon));
  return d ? d->HandleMessage(message) : 0;
}

// With nothing remembered, Last is nullptr, Find returns nullptr and the result is 0, so callers
// can loop on this until it returns 0.
extern "C" DESK_EXPORT int CloseLastBalloon(void) {
  return SendPromptMessage(PromptRegistry::Instance().Last(), PROMPT_MSG_CLOSE_NOW);
}
