#include "LogManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "EngineTexts.h"
#include "SafeText.h"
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
  std::lock_guard<std::mutex> g(folderLock_);
  logFolder_ = folder;
}

int CKXLogManager::LogFile(int type, std::string_view text, int option) {
  if (type < 0 || type > 3) return type;
  if (text.empty() || stopping_.load() || !Enabled()) return 0;
  std::string folder;
  {
    std::lock_guard<std::mutex> g(folderLock_);
    folder = logFolder_;
  }
  if (folder.empty()) return 0;
  const platform::LocalTime now = clock_.Local();
  std::string path = FileName(folder, type, now);
  char prefix[80];
  int pl = 0;
  if (type != kDailyLog || option == 1) {
    pl = std::snprintf(prefix, sizeof prefix, "\r\n%02d:%02d:%02d ", now.hour, now.minute, now.second);
  } else if (option == 0) {
    pl = std::snprintf(prefix, sizeof prefix, "\r\n%s\r\n%02d:%02d:%02d ", std::string(50, '=').c_str(), now.hour,
                       now.minute, now.second);
  }
  const size_t limit = type == kDailyLog ? kDailyLimit : kOtherLimit;
  std::string line(prefix, static_cast<size_t>(pl));
  line.append(text.substr(0, GbkCut(text, limit > line.size() ? limit - line.size() : 0)));
  bool queued = false;
  if (failAllocs_.load() > 0) {
    failAllocs_.fetch_sub(1);
  } else {
    try {
      std::lock_guard<std::mutex> g(queueLock_);
      queue_.push_back(Item{std::move(path), std::move(line)});
      queued = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!queued) {
    // The fallback line goes through the writer too, enciphered like every other line, so the
    // day file always deciphers.
    std::lock_guard<std::mutex> g(fallbackLock_);
    try {
      fallbackPaths_.push_back(FileName(folder, type, now));
    } catch (...) {
    }
  }
  wake_.Signal();
  return 0;
}

bool CKXLogManager::WriteOne(const std::string& path, std::string_view line) {
  uint8_t block[kx::cipher::kLogLineMaxBytes];
  const int n = kx::cipher::EncipherLogLine(cipher_, line.data(), line.size(), block, sizeof block);
  if (n <= 0) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;  // the line is lost; the writer goes on
  size_t off = 0;
  while (off < static_cast<size_t>(n)) {
    const ssize_t w = ::write(fd, block + off, static_cast<size_t>(n) - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  ::close(fd);
  return off == static_cast<size_t>(n);
}

void CKXLogManager::WriterLoop() {
  while (!writer_.Stopping()) {
    wake_.Wait(kWakePeriodMs);
    if (writer_.Stopping()) break;
    {
      std::deque<std::string> fallbacks;
      {
        std::lock_guard<std::mutex> g(fallbackLock_);
        fallbacks.swap(fallbackPaths_);
      }
      for (const std::string& p : fallbacks) WriteOne(p, text::kAllocFailed);
    }
    // At most kLinesPerWake lines per wake: a burst is paced, not written in one go.
    for (int lines = 0; lines < kLinesPerWake && !writer_.Stopping(); ++lines) {
      Item item;
      {
        std::lock_guard<std::mutex> g(queueLock_);
        if (queue_.empty()) break;
        item = std::move(queue_.front());
        queue_.pop_front();
        ++inFlight_;
      }
      if (Enabled()) WriteOne(item.path, item.line);
      std::lock_guard<std::mutex> g(queueLock_);
      --inFlight_;
    }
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
