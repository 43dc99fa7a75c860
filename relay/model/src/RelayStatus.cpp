/*
 * Turns the relay's live state into the texts of the status window: the account grid's column
 * titles and state texts, one watchdog row per watched thread, and the memory and thread summary
 * lines. Each line is built from the message text constants in ModelTexts.
 */
#include "relay/model/RelayStatus.h"

#include "relay/accounts/RelayState.h"
#include "relay/model/ModelTexts.h"

namespace kx::relay {

namespace t = model_text;

const char* const kAccountGridTitles[kAccountGridColumns] = {
    t::kColNumber, t::kColAddress, t::kColPort,  t::kColAccount, t::kColPassword,
    t::kColUsed,   t::kColBroker,  t::kColState, t::kColCompany, t::kColRemark};

ThreadRow WatchThread(const WatchedThread& w, uint64_t now, uint32_t intervalMs) {
  ThreadRow r;
  r.name = w.name;
  r.counted = w.counted;
  // Read the flag first: a thread that stops waiting records its pass before clearing the
  // flag, so "not waiting" always comes with a pass at least as new as the wait's end.
  r.waiting = w.mark && w.mark->blocked.load();
  const uint64_t last = w.mark ? w.mark->lastPass.load() : 0;
  // Clamped at zero: a pass stored after `now` was read gives 0 instead of wrapping around, e.g.
  // now 5000 and last 5010 gives 0.
  r.sinceLastPassMs = now > last ? now - last : 0;
  // A waiting thread is never stopped, however long it waits; with intervalMs 1000, a thread that
  // is not waiting and last passed 1500 ms ago is stopped.
  r.stopped = !r.waiting && r.sinceLastPassMs > intervalMs;
  r.state = r.stopped ? t::kStopped : t::kHealthy;
  r.work = r.waiting ? t::kWaiting : t::kWorking;
  return r;
}

std::string ThreadStatusLine(const std::vector<ThreadRow>& rows, int* counted, int* stopped) {
  int n = 0, s = 0;
  // Only counted rows enter the totals; 7 counted rows with 1 stopped give total 7, healthy 6,
  // stopped 1.
  for (const ThreadRow& r : rows)
    if (r.counted) {
      ++n;
      if (r.stopped) ++s;
    }
  // Both out-pointers are optional and are written only when non-null.
  if (counted) *counted = n;
  if (stopped) *stopped = s;
  return std::string(t::kThreadTotal) + std::to_string(n) + t::kThreadHealthy + std::to_string(n - s) +
         t::kThreadStopped + std::to_string(s);
}

// One line fewer than kMemoryLines: the last slot is left for the thread summary line.
std::array<std::string, kMemoryLines - 1> MemoryStatusLines(const RelayContext& c) {
  const auto msg = c.messageStore.Stats();
  const auto lg = c.logStore.Stats();
  // Used sessions are the total minus those still queued as free.
  const int total = c.freeSessions.Total(), free = c.freeSessions.Queued();
  auto n = [](auto v) { return std::to_string(v); };
  return {
      std::string(t::kMaxClients) + n(total) + t::kAvailable + n(free) + t::kUsed + n(total - free),
      std::string(t::kLoggedClients) + n(c.activeSessions.Count()) + t::kDeleting + n(c.deletingSessions.Queued()),
      std::string(t::kLogSpace) + n(lg.pagesAtStart) + t::kAvailable + n(lg.freePages) + t::kUsed + n(lg.pagesInUse),
      std::string(t::kLogWaiting) + n(c.logQueue.Queued()),
      std::string(t::kDataSpace) + n(msg.pagesAtStart) + t::kAvailable + n(msg.freePages) + t::kUsed + n(msg.pagesInUse),
      std::string(t::kDataPageFree) + n(msg.currentPageFree),
  };
}

const char* AccountStateText(int state, bool clientLoggedIn) {
  switch (state) {
    case kAcctLoggedIn: return t::kStateLoggedIn;
    case kAcctReset: return t::kStateDelayedClose;
    case kAcctDisconnect: return t::kStateClosing;
    // A queued login and a sent login both read as logging in.
    case kAcctLoginQueued:
    case kAcctLoginSent: return t::kStateLoggingIn;
    // Any other state reads as connecting only while a client is logged in, and is blank
    // otherwise.
    default: return clientLoggedIn ? t::kStateConnecting : "";
  }
}

std::string MainCaption(const std::string& version) { return std::string(t::kCaptionStart) + version + "]"; }

}  // namespace kx::relay
