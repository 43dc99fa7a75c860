// ShellExecute(NULL, "open", path, NULL, NULL, SW_SHOWNORMAL): hands a file to the desktop's
// default viewer for its kind, without waiting for it.
#pragma once
#include <string>

namespace platform {

// Starts the desktop's opener ("xdg-open") on path in a child of its own, detached from this
// process's standard streams, and reaps it on a thread of its own. False when no child could be
// started; whether a viewer then shows the file is the desktop's business.
bool ShellOpen(const std::string& path);

}  // namespace platform
