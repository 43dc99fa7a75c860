#include "LogManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "EngineTexts.h"
#include "SafeText.h"
#include "UserFolders.h"
#include "cipher/EngineCipher.h"

namespace kx::engine {

CKXLogManager::CKXLogManager(const platform::Clock& clock) : clock_(clock) {
  kx::cipher::InitEngineCipher(cipher_);
}

CKXLogManager::~CKXLogManager() { Stop(); }

bool CKXLogManager::Start() {
  if (!wake_.Valid()) return false;
  try {
    writer_.Start([this] { WriterLoop(); }, "kx-log");
  } catch (...) {
    return false;
  }
  return true;
}

std::string CKXLogManager::FileName(const std::string& folder, int type, const platform::LocalTime& d) {
  static constexpr const char* kSuffix[4] = {"", "CON", "SWR", "TMP"};
  char name[32];
  std::snprintf(name, sizeof name, "/%04d%02d%02d%s.log", d.year, d.month, d.day, kSuffix[type & 3]);
  return folder + name;
}

void CKXLogManager::SetLogFolder(const std::string& folder) {
  auto f = folder.empty() ? nullptr : std::make_shared<const std::string>(folder);
  std::lock_guard<std::mutex> g(folderLock_);
  logFolder_ = std::move(f);
}

namespace {

// Bytes of the time prefix of a type and option ("\r\n", 50 "=" and "\r\n" for a separator;
// "\r\nhh:mm:ss ").
constexpr size_t kTimePrefix = 11;
constexpr size_t kSeparatorPrefix = 2 + 50 + kTimePrefix;

size_t PrefixBytes(int type, int option) {
  if (type != kDailyLog || option == 1) return kTimePrefix;
  return option == 0 ? kSeparatorPrefix : 0;
}

}  // namespace

std::string CKXLogManager::Prefix(const Item& item) {
  char prefix[80];
  int pl = 0;
  const platform::LocalTime& t = item.time;
  if (item.type != kDailyLog || item.option == 1) {
    pl = std::snprintf(prefix, sizeof prefix, "\r\n%02d:%02d:%02d ", t.hour, t.minute, t.second);
  } else if (item.option == 0) {
    pl = std::snprintf(prefix, sizeof prefix, "\r\n%s\r\n%02d:%02d:%02d ", std::string(50, '=').c_str(), t.hour,
                       t.minute, t.second);
  }
  return std::string(prefix, static_cast<size_t>(pl < 0 ? 0 : pl));
}

int CKXLogManager::LogFile(int type, std::string_view text, int option) {
  if (type < 0 || type > 3) return type;
  if (text.empty() || stopping_.load() || !Enabled()) return 0;
  std::shared_ptr<const std::string> folder;
  {
    std::lock_guard<std::mutex> g(folderLock_);
    folder = logFolder_;
  }
  if (!folder) return 0;
  const platform::LocalTime now = clock_.Local();
  const size_t limit = type == kDailyLog ? kDailyLimit : kOtherLimit;
  const size_t prefix = PrefixBytes(type, option);
  const std::string_view kept = text.substr(0, GbkCut(text, limit > prefix ? limit - prefix : 0));
  bool queued = false;
  bool wasIdle = false;
  if (failAllocs_.load() > 0) {
    failAllocs_.fetch_sub(1);
  } else {
    try {
      Item item{folder, now, type, option, std::string(kept)};
      std::lock_guard<std::mutex> g(queueLock_);
      wasIdle = queue_.empty() && inFlight_ == 0;
      queue_.push_back(std::move(item));
      queued = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!queued) {
    // The fallback line goes through the writer too, enciphered like every other line, so the
    // day file always deciphers.
    std::lock_guard<std::mutex> g(fallbackLock_);
    try {
      fallbackPaths_.push_back(FileName(*folder, type, now));
    } catch (...) {
    }
    wasIdle = true;
  }
  // A writer with lines in hand comes back by itself within its period.
  if (wasIdle) wake_.Signal();
  return 0;
}

bool CKXLogManager::Append(const std::string& path, const uint8_t* data, size_t n,
                          const std::vector<size_t>& lineEnds) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;  // the lines are lost; the writer goes on
  const off_t start = ::lseek(fd, 0, SEEK_END);
  size_t off = 0;
  while (off < n) {
    size_t chunk = n - off;
    if (const long long cap = writeCapForTest_.load(); cap >= 0) chunk = std::min<size_t>(chunk, static_cast<size_t>(cap));
    const ssize_t w = chunk == 0 ? 0 : ::write(fd, data + off, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += static_cast<size_t>(w);
    if (writeCapForTest_.load() >= 0) writeCapForTest_.fetch_sub(w);
  }
  if (off < n && off > 0 && start >= 0) {
    // A short write (a full disk) leaves part of a line: cut back to the last whole line, or
    // every later line would be read out of step with its blocks.
    size_t whole = 0;
    for (size_t end : lineEnds)
      if (end <= off) whole = end;
    if (::ftruncate(fd, start + static_cast<off_t>(whole)) != 0) Diagnose("a day log could not be trimmed");
  }
  ::close(fd);
  return off == n;
}

bool CKXLogManager::WriteOne(const std::string& path, std::string_view line) {
  uint8_t block[kx::cipher::kLogLineMaxBytes];
  const int n = kx::cipher::EncipherLogLine(cipher_, line.data(), line.size(), block, sizeof block);
  if (n <= 0) return false;
  return Append(path, block, static_cast<size_t>(n), {static_cast<size_t>(n)});
}

bool CKXLogManager::HasWork() {
  {
    std::lock_guard<std::mutex> g(queueLock_);
    if (!queue_.empty()) return true;
  }
  std::lock_guard<std::mutex> g(fallbackLock_);
  return !fallbackPaths_.empty();
}

void CKXLogManager::WriteLines() {
  {
    std::deque<std::string> fallbacks;
    {
      std::lock_guard<std::mutex> g(fallbackLock_);
      fallbacks.swap(fallbackPaths_);
    }
    for (const std::string& p : fallbacks) WriteOne(p, text::kAllocFailed);
  }
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> g(queueLock_);
    const size_t n = std::min<size_t>(queue_.size(), kLinesPerWake);
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      items.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    inFlight_ += n;
  }
  // Consecutive lines of one file are appended together; the order within a file is kept.
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;  // where each line of bytes ends
  std::string path, linePath;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (!Enabled() || writer_.Stopping()) break;
    linePath = FileName(*item.folder, item.type, item.time);
    if (linePath != path) {
      if (!bytes.empty()) Append(path, bytes.data(), bytes.size(), ends);
      bytes.clear();
      ends.clear();
      path = linePath;
    }
    const std::string line = Prefix(item) + item.text;
    uint8_t block[kx::cipher::kLogLineMaxBytes];
    const int n = kx::cipher::EncipherLogLine(cipher_, line.data(), line.size(), block, sizeof block);
    if (n > 0) {
      bytes.insert(bytes.end(), block, block + n);
      ends.push_back(bytes.size());
    }
  }
  if (!bytes.empty()) Append(path, bytes.data(), bytes.size(), ends);
  std::lock_guard<std::mutex> g(queueLock_);
  inFlight_ -= items.size();
}

void CKXLogManager::WriterLoop() {
  while (!writer_.Stopping()) {
    if (!HasWork()) {
      // Nothing queued: sleep until the first line of the next burst signals.
      wake_.Wait(kIdleWaitMs);
      if (writer_.Stopping()) break;
      if (!HasWork()) continue;
    }
    // The burst that woke the writer (a received message's lines) is let finish first, so the
    // files are written after the work that logged them, not in the middle of it.
    wake_.Wait(kWakePeriodMs);
    if (writer_.Stopping()) break;
    WriteLines();
  }
}

bool CKXLogManager::Drain(uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(queueLock_);
      std::lock_guard<std::mutex> f(fallbackLock_);  // queueLock_ then fallbackLock_, only here
      if (queue_.empty() && inFlight_ == 0 && fallbackPaths_.empty()) return true;
    }
    if (!writer_.Running() || std::chrono::steady_clock::now() >= end) return false;
    wake_.Signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CKXLogManager::Stop() {
  stopping_.store(true);
  writer_.RequestStop();
  wake_.Signal();
  writer_.Join();
}

size_t CKXLogManager::QueuedForTest() {
  std::lock_guard<std::mutex> g(queueLock_);
  return queue_.size();
}

}  // namespace kx::engine
