/*
 * Writes log lines queued by other threads into one file per day for each of three kinds, under a
 * CTALog folder beside the program. Run wakes when logWork is set or after one second and calls
 * Drain. Drain empties logQueue, passes each entry to Write and returns nodes to logStore in
 * batches. Write opens or switches the day's file on demand and grows its mapping as needed. A
 * line it cannot write is counted in logLinesLost, and Drain reports that count as a line of its
 * own. Stop joins the thread, then drains once more and closes the files.
 */
#include <cstdio>
#include <string>

#include "platform/Library.h"
#include "relay/RelayTexts.h"
#include "relay/RelayThreads.h"

namespace kx::relay {

namespace {
const char* const kKindFolders[3] = {"System", "Database", "User"};
constexpr size_t kGrowBy = 1u << 20;  // the mapping grows 1 MiB at a time
}  // namespace

TMyThread_Log::TMyThread_Log(RelayContext& ctx, const std::string& programDir)
    : ctx_(ctx), root_(platform::ResolvePath(programDir, "CTALog")) {
  // Creates all three folders at the start; Write creates its folder again before every open.
  for (const char* k : kKindFolders) platform::MakeDirs(root_ + "/" + k);
}

// kind must be 0 to 2; Drain maps any other kind to 0 before calling Write.
std::string TMyThread_Log::FolderOf(int kind) const { return root_ + "/" + kKindFolders[kind]; }

void TMyThread_Log::Start() { thread_.Start([this] { Run(); }, "relay-log"); }

void TMyThread_Log::Stop() {
  if (thread_.Running()) {
    thread_.RequestStop();
    ctx_.logWork.Set();
    thread_.Join();
  }
  // Runs even when the thread never started, so lines queued before Start, or after the thread's
  // last pass, are still written.
  Drain();
  for (int k = 0; k < 3; ++k) CloseFile(k);
}

void TMyThread_Log::Run() {
  while (!thread_.Stopping()) {
    ctx_.logMark.Pass(ctx_.clock().Ticks());
    Drain();
    ctx_.logMark.BeginWait(ctx_.clock().Ticks());
    ctx_.logWork.Wait(1000);
    ctx_.logMark.EndWait(ctx_.clock().Ticks());
  }
}

void TMyThread_Log::Drain() {
  // The day is taken once per batch: a batch is written within milliseconds.
  const std::string today = platform::FormatDay(ctx_.clock().Local());
  // The whole queue is taken and given back in batches: one lock pair each way per batch,
  // not per line.
  constexpr size_t kBatch = 128;
  PoolNode* done[kBatch];
  size_t held = 0;
  // Loops until TakeAll finds nothing, so entries queued while a batch was being written are taken
  // in the same Drain.
  while (PoolNode* n = ctx_.logQueue.TakeAll()) {
    while (n) {
      PoolNode* next = n->next;
      auto* e = static_cast<LogEntry*>(n->data);
      Write(e->kind < 3 ? e->kind : 0, e->text, e->length, today);
      done[held++] = n;
      // With 300 entries, nodes go back as 128 and 128 here, and the last 44 go back after the
      // loop.
      if (held == kBatch) {
        ctx_.logStore.ReleaseMany(done, held);
        held = 0;
      }
      n = next;
    }
  }
  ctx_.logStore.ReleaseMany(done, held);
  // Say so when lines were lost because the store was full.
  uint64_t lost = ctx_.logLinesLost.exchange(0);
  if (lost) {
    std::string line = platform::FormatLogTime(ctx_.clock().Local()) + text::kLogLinesLost + std::to_string(lost) + "\r\n";
    Write(0, line.data(), line.size(), today);
  }
}

void TMyThread_Log::CloseFile(int kind) {
  files_[kind].file.Close();
  files_[kind].day.clear();
}

void TMyThread_Log::Write(int kind, const char* text, size_t n, const std::string& today) {
  DayFile& f = files_[kind];
  // The first line dated a new day closes yesterday's file and opens a new one.
  if (!f.file.isOpen() || f.day != today) {
    CloseFile(kind);
    const uint64_t now = ctx_.clock().Ticks();
    // After a failed open, retries at most once a second; lines in between are counted lost
    // without touching the disk.
    if (now < f.retryAfter) {
      ctx_.logLinesLost.fetch_add(1);
      return;
    }
    std::string err;
    std::string folder = FolderOf(kind);
    platform::MakeDirs(folder);
    if (!f.file.Open(folder + "/" + today + ".Log", &err) || !f.file.Reserve(kGrowBy, &err)) {
      std::fprintf(stderr, "OrderRelay log: %s (%s)\n", err.c_str(), folder.c_str());
      f.file.Close();
      f.retryAfter = now + 1000;
      ctx_.logLinesLost.fetch_add(1);
      return;
    }
    f.day = today;
  }
  if (f.file.used() + n > f.file.capacity()) {
    std::string err;
    // Asks for max(1 MiB, n): a 200-byte line asks for 1 MiB, a 2 MiB line asks for 2 MiB. On
    // failure the line is lost but the file stays open.
    if (!f.file.Reserve(std::max(kGrowBy, n), &err)) {
      std::fprintf(stderr, "OrderRelay log: %s\n", err.c_str());
      ctx_.logLinesLost.fetch_add(1);
      return;
    }
  }
  f.file.Append(text, n);
}

}  // namespace kx::relay
