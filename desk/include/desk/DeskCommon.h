// DeskCommon: prompt balloons, memory and machine information, short texts over HTTP.
// Plain C exports; the library keeps no state between the non-visual calls. Texts passed in
// and out are code page 936 (GBK).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DESK_EXPORT __attribute__((visibility("default")))

// Window handles. An owner is a QObject* (usually the owner's QWidget*); a balloon handle is
// opaque, never the address of anything, and names one balloon only: it is not handed out
// again in the process, so a handle kept after its balloon is gone stays harmless.
typedef void* HWND;
// An icon: a const QIcon* owned by the caller, or null.
typedef void* HICON;

// Messages a balloon understands (SendPromptMessage).
#define PROMPT_MSG_STOP_TIMERS 2033   // stop all timers; the balloon stays where and how it is
#define PROMPT_MSG_CLOSE_NOW 2034     // stop all timers and destroy at once, no hide animation
// Sent to the owner when a balloon is dismissed: wParam the balloon, lParam 1 when the user
// clicked the remind line, else 0. Delivered synchronously as a DeskMessageEvent (see
// desk/DeskMessageEvent.h) whose type is DESK_MESSAGE_EVENT_TYPE.
#define PROMPT_MSG_DISMISSED 101032
#define DESK_MESSAGE_EVENT_TYPE 2032  // QEvent::User + 1032

// Settings of ShowPrompt, filled by the caller. A null pointer takes every default.
typedef struct PromptSettings {
  int displayTime;      // ms the balloon stays after coming in; 0 keeps it until closed (1000)
  char title[256];      // first line, GBK ("提示信息")
  char text[1024];      // body text, GBK (empty)
  int showIcon;         // non-zero: draw the icon given to the call, else the program's icon (0)
  int style;            // 1 warm light, 2 dark, other: plain light panel (1)
  int pointerCorner;    // 3 top-left, 4 top-right, 5 bottom-left, 6 bottom-right (3)
  int pointerMode;      // 0 none, 1 chosen from the anchor, 2 chosen but keeps the corner when
                        // the chosen way does not fit on the screen (1)
  int animation;        // 0 fade, 1..4 slide from/to the left, right, top, bottom edge (0)
  int remindLine;       // non-zero: draw "不再提醒" and report the user's choice (1)
  int kind;             // 0 ordinary, 1 one at a time (new replaces old), 2 one at a time (new
                        // is not shown while one exists) (0)
  void* font;           // const QFont* cloned for the balloon, or null for "宋体" 12 px
} PromptSettings;

// Settings of ShowPromptEx: as above with the remind line's own text.
typedef struct PromptSettingsEx {
  int displayTime;
  char title[256];
  char text[1024];
  int showIcon;
  int style;
  int pointerCorner;
  int pointerMode;
  int animation;
  int remindLine;
  char remindText[260];  // GBK ("不再提醒")
  int kind;
  void* font;
} PromptSettingsEx;

// Physical memory in KB. Returns 1 with both figures set: available as the kernel reports it,
// and the total, or the estimate available / (1 - load / 100) when that exceeds the total by
// more than 100 MB (the load being the whole percent of memory in use); each clamped to
// INT_MAX. Returns 0 with every non-null figure set to 0 when memory cannot be read or an
// output is null.
DESK_EXPORT int GetMemInfo(int* total, int* available);

// Writes "bios|volume|adapter" (BIOS/board serials "%s-%s" or empty; root volume serial "%x";
// adapter MAC as 12 upper-case hex digits or empty). Returns 1 when the text and its NUL fit:
// the buffer is zeroed over its full size, then written. Returns 0 and leaves the buffer as it
// was when they do not fit, the buffer is null or size <= 0.
DESK_EXPORT int GetSysInfo(char* buffer, int size);

// Fetches url (http or https, at most 255 characters) and writes the response text into
// buffer: zeroed over its full size, then at most size-1 bytes of the body up to its first
// NUL, never ending in half a GBK character. The buffer stays empty on any failure: a bad or
// over-long URL, no answer within the time-outs (5 s to connect, 15 s in all), a status other
// than 200 after at most 5 redirects, or a body of 102,400 bytes or more. Nothing happens when
// buffer is null or size <= 0. Blocks the calling thread.
DESK_EXPORT void HttpLoadUrl(const char* url, char* buffer, int size);

// Shows a balloon on the calling thread, which must be the QApplication's thread (otherwise
// nothing happens). settings are copied. x, y: the balloon's top-left corner, or the anchor the
// pointer points at. maxWidth/maxHeight bound the measured size (or are the size when
// fixedSize is non-zero). *balloon receives the handle unless a kind-2 balloon already exists.
DESK_EXPORT void ShowPrompt(HWND owner, HWND* balloon, const PromptSettings* settings, int x, int y,
                            int maxWidth, int maxHeight, HICON icon, int fixedSize);
DESK_EXPORT void ShowPromptEx(HWND owner, HWND* balloon, const PromptSettingsEx* settings, int x, int y,
                              int maxWidth, int maxHeight, HICON icon, int fixedSize);

// Sends PROMPT_MSG_CLOSE_NOW to the last balloon shown; returns its answer (1), or 0 when that
// balloon no longer exists.
DESK_EXPORT int CloseLastBalloon(void);

// SendMessage to a balloon: PROMPT_MSG_STOP_TIMERS or PROMPT_MSG_CLOSE_NOW. Returns 1 when
// handled, 0 for a balloon that no longer exists or another message.
DESK_EXPORT int SendPromptMessage(HWND balloon, unsigned message);

#ifdef __cplusplus
}
#endif
