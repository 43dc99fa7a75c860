// Follows the relay's day logs (GBK files under "CTALog/System", "Database" and "User", one per
// local day, written through memory-mapped files that grow in steps filled with NUL bytes) and
// hands each complete new line to a sink in UTF-8, without its CR LF. The files stay as they are;
// this only reads them, so the log thread is not slowed by a journal that lags.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kx::relay {

class JournalMirror {
 public:
  // kind: "System", "Database" or "User"; line: UTF-8.
  using Sink = std::function<void(const std::string& kind, const std::string& line)>;

  // root: the "CTALog" folder. Lines already in today's files are skipped: the journal gets what
  // is written from now on.
  JournalMirror(std::string root, Sink sink, const std::string& today);
  // Reads what was added since the last pass (at most kMaxPassBytes per file; the rest waits for
  // the next pass). today: "YYYYMMDD" of the local date; on a new day the old files are read to
  // their end first.
  void Pump(const std::string& today);

  static constexpr size_t kMaxPassBytes = 1u << 20;

 private:
  struct Followed {
    std::string day;
    uint64_t offset = 0;
    std::string partial;  // a line without its end yet (bounded by kMaxPassBytes)
  };
  void Read(int kind, Followed& f);

  std::string root_;
  Sink sink_;
  Followed files_[3];
};

}  // namespace kx::relay
