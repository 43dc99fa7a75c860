// Showing a balloon with a given clock: the exports use the system's, tests a manual one.
#pragma once
#include <QIcon>
#include <QObject>

#include "CPromptDialog.h"
#include "PromptOptions.h"
#include "platform/Clock.h"

namespace kx::desk {

// Kind rules, creation, the out handle (a number never reused, not the object's address; see
// PromptRegistry::Find and CPromptDialog::handle), the remembered handles, then the show
// animation.
// Returns the new balloon, or nullptr when nothing was shown (not on the UI thread, or a
// kind-2 balloon already exists; *out is then left alone).
CPromptDialog* ShowBalloon(QObject* owner, void** out, const PromptOptions& opt, const PromptPlacement& at,
                           const QIcon* icon, const platform::Clock& clock);

}  // namespace kx::desk
