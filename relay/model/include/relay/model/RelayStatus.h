// What the relay's main window shows, as plain data: the account grid, the memory status lines,
// the thread list with its watchdog and the two event rings. RelayApp::Status() fills one once
// a second; the window only draws it. Texts are GBK, as the relay keeps them; a window
// converts them for display only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "relay/RelayContext.h"

namespace kx::relay {

inline constexpr int kAccountGridColumns = 10;
// Column widths of the account grid, in pixels.
inline constexpr int kAccountGridWidths[kAccountGridColumns] = {40, 100, 40, 80, 40, 40, 40, 60, 60, 100};
// Titles of the account grid's columns (GBK): "序号" ... "备注".
extern const char* const kAccountGridTitles[kAccountGridColumns];
// Rows of the account grid: the title row and one per possible account.
inline constexpr int kAccountGridRows = 11;

inline constexpr uint32_t kWatchdogIntervalMs = 1000;
inline constexpr uint32_t kStatusRefreshMs = 1000;
inline constexpr size_t kConnectionEventRows = 1000;
inline constexpr size_t kClientMessageRows = 20;
inline constexpr int kMemoryLines = 7;

// One configured account, cells in column order: number 1..10, address, port, account,
// "********" when a password is stored (else empty), "是"/"否", broker code, state text,
// futures company code, remark.
struct AccountRow {
  std::array<std::string, kAccountGridColumns> cells;
};

// One row of the thread page.
struct ThreadRow {
  std::string name;         // GBK, e.g. "客户发送线程1"
  std::string state;        // "正常" or "停止"
  std::string work;         // "工作" or "等待"
  uint64_t sinceLastPassMs = 0;  // the last column: time since its last recorded pass
  bool waiting = false;     // blocked waiting for work
  bool stopped = false;     // not waiting and its last pass older than the interval
  bool counted = false;     // counted in the status line
};

struct RelayStatus {
  // One row per configured account (at most 10); the window clears the grid rows beyond them.
  std::vector<AccountRow> accounts;
  // The right-hand status lines, top to bottom: sessions, logged-in and deleting clients, log
  // space, queued log lines, data space, free bytes of the current data page, and the thread
  // status line ("共有线程：" n "   正常：" ... "   停止：" ...).
  std::array<std::string, kMemoryLines> memoryLines;
  // The thread page, in its row order.
  std::vector<ThreadRow> threads;
  int threadsCounted = 0;
  int threadsStopped = 0;  // among the counted ones
  // The two event grids, oldest first: connection events (at most 1,000 rows) and client
  // messages (at most 20 rows).
  std::vector<std::string> connectionEvents;
  std::vector<std::string> clientMessages;
  // Tick of the snapshot.
  uint64_t tick = 0;
};

// A thread as the watchdog sees it.
struct WatchedThread {
  std::string name;
  const ThreadMark* mark = nullptr;
  bool counted = false;
};

// The watchdog's verdict on one thread at tick now: "等待" while it is blocked waiting for
// work (however long), "停止" when it is not waiting and its last pass is older than
// intervalMs, else "正常"/"工作". A pass recorded after now (a clock read before the thread's
// own) counts as 0 ms ago.
ThreadRow WatchThread(const WatchedThread& t, uint64_t now, uint32_t intervalMs = kWatchdogIntervalMs);
// "共有线程：" n "   正常：" (n - stopped) "   停止：" stopped over the counted rows.
std::string ThreadStatusLine(const std::vector<ThreadRow>& rows, int* counted = nullptr, int* stopped = nullptr);
// The six pool lines of the status group (without the thread line), from the context's pools.
std::array<std::string, kMemoryLines - 1> MemoryStatusLines(const RelayContext& ctx);
// Text of the "状态" column for an account state; empty unless the account is busy or a client
// is logged in.
const char* AccountStateText(int state, bool clientLoggedIn);
// The main window's caption for a version "a.b.c.d": "多账号下单代理[a.b.c.d]" (GBK).
std::string MainCaption(const std::string& version);

}  // namespace kx::relay
