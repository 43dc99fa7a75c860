// Exported operations of libLogPack.so, called by the terminal.
#pragma once

#if defined(__GNUC__)
#define LOGPACK_API extern "C" __attribute__((visibility("default")))
#else
#define LOGPACK_API extern "C"
#endif

// Registers a user whose "Users/<folderName>/Log" folder the dialog may export; the user is
// chosen at first. Both texts are GBK and are cut to 32 bytes without splitting a character.
// Users accumulate for the life of the process, in call order.
// Returns 1 when registered; 0 (nothing registered) when a pointer is null or the folder name
// is empty, ".", "..", or holds "/", "\\", ":" or control characters.
LOGPACK_API int AddLogUsers(const char* displayName, const char* folderName);

// Runs the log export dialog on the calling thread until it closes. `callerWindow` is the
// caller's QObject* (usually its window) passed as void*, or null; it receives the event of
// type 3526 when the dialog is closing. `*dialogWindow` (when the pointer is given) receives
// the dialog's QWidget* before the dialog runs; it is valid only until ShowDlg returns.
// Uses the running QApplication (ShowDlg must then be called on its thread), or, when there is
// none, makes one on the calling thread for the length of the call and destroys it before
// returning (a display, or the platform named by QT_QPA_PLATFORM, must then be available).
// Returns 0 closed or cancelled before an export ended (also when no dialog could be shown),
// 1 exported, 2 the export failed or was incomplete, 3 there was nothing to export.
LOGPACK_API int ShowDlg(void* callerWindow, void** dialogWindow);
