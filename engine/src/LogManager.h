// CKXLogManager: the engine's four enciphered day logs per user, written through one queue.
//
// LogFile formats nothing itself: the caller passes the whole line text. Callers sit on the
// engine's answer path (every received message is logged before its handler runs), so a caller
// only takes the time, cuts the text to the type's limit and queues it with the folder and day
// it belongs to (a line queued before midnight lands in its own day's file); it wakes the
// writer only when the queue was empty. The writer lets a burst finish (kWakePeriodMs after its
// first line), then takes at most kLinesPerWake lines per wake, adds each line's time prefix,
// enciphers it as one log line of the block cipher and appends the lines of one file with one
// open, write and close. With nothing queued it sleeps until a line comes.
//
// Locks: queueLock_ guards queue_ and inFlight_, nothing else is taken under it. folderLock_
// guards logFolder_. The writer thread alone opens the files.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/BlockCipher.h"
#include "platform/Clock.h"
#include "WakeEvent.h"
#include "platform/Thread.h"

namespace kx::engine {

enum LogType : int { kDailyLog = 0, kAutoLog = 1, kStopLog = 2, kTempLog = 3 };

class CKXLogManager {
 public:
  static constexpr int kLinesPerWake = 10;
  static constexpr uint32_t kWakePeriodMs = 1;
  // With nothing queued the writer sleeps until a line is queued; this only bounds the sleep.
  static constexpr uint32_t kIdleWaitMs = 100;
  static constexpr size_t kDailyLimit = 1023;
  static constexpr size_t kOtherLimit = 410;

  explicit CKXLogManager(const platform::Clock& clock);
  ~CKXLogManager();  // stops the writer (after Drain, when the caller wants the lines kept)
  CKXLogManager(const CKXLogManager&) = delete;
  CKXLogManager& operator=(const CKXLogManager&) = delete;

  // Starts the writer thread; false when it could not start.
  bool Start();
  // Queues a line: 0, or the type itself for a type outside 0..3. Option (type 0 only): 0
  // starts the line with a separator of 50 "=", 1 with the time only, other values no prefix.
  // Nothing is queued without a text, without a user folder, with logging switched off, or
  // once the writer is stopping.
  int LogFile(int type, std::string_view text, int option = 1);
  // The folder the files go to ("<program>/Users/<U>/Log"); empty: lines are not kept.
  void SetLogFolder(const std::string& folder);
  // The "AUTOLOG" switch: false turns every log off.
  void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  // Waits until every queued line is written, at most timeoutMs: true when the queue emptied.
  bool Drain(uint32_t timeoutMs);
  // Stops the writer and waits for it; lines still queued are dropped.
  void Stop();

  // File of a type for a given folder and day ("%04d%02d%02d" + "", "CON", "SWR", "TMP" + ".log").
  static std::string FileName(const std::string& folder, int type, const platform::LocalTime& day);

  // Tests: make the next n queue allocations fail, to exercise the fallback line.
  void FailAllocationsForTest(int n) { failAllocs_.store(n); }
  size_t QueuedForTest();
  // Tests: the writes that follow take at most n more bytes (a disk that fills); -1 no limit.
  void CapWritesForTest(long long n) { writeCapForTest_.store(n); }

 private:
  struct Item {
    std::shared_ptr<const std::string> folder;
    platform::LocalTime time;
    int type;
    int option;
    std::string text;  // already cut so that the prefix fits the type's limit
  };
  void WriterLoop();
  bool HasWork();
  // Writes the next lines (at most kLinesPerWake), one open per run of lines of the same file.
  void WriteLines();
  // Appends enciphered lines (ending at lineEnds) to a file: false when the file could not be
  // opened or written whole; a short write is cut back to the last whole line.
  bool Append(const std::string& path, const uint8_t* data, size_t n, const std::vector<size_t>& lineEnds);
  bool WriteOne(const std::string& path, std::string_view line);
  static std::string Prefix(const Item& item);

  const platform::Clock& clock_;
  kx::cipher::CBlockCipher cipher_;
  std::mutex queueLock_;
  std::deque<Item> queue_;
  size_t inFlight_ = 0;  // taken off the queue by the writer, not yet written (under queueLock_)
  std::mutex folderLock_;
  std::shared_ptr<const std::string> logFolder_;  // shared by the lines queued for it
  // Fallback lines for failed allocations, per type: the writer writes one enciphered
  // "allocation failed" line into the file named here.
  std::mutex fallbackLock_;
  std::deque<std::string> fallbackPaths_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> stopping_{false};
  std::atomic<int> failAllocs_{0};
  std::atomic<long long> writeCapForTest_{-1};
  kx::engine::WakeEvent wake_;
  platform::Thread writer_;
};

}  // namespace kx::engine
