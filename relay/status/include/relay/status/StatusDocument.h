// The relay's status for monitoring: the snapshot the main window shows (accounts, threads and
// their watchdog verdicts, the pools and queues, the event rings) with the pool figures as
// numbers, rendered as JSON or in the Prometheus text format. Pure: no I/O, no clock.
#pragma once
#include <cstdint>
#include <string>

#include "relay/model/RelayStatus.h"

namespace kx::relay {

class RelayApp;

// The pools and queues behind the window's status lines, as numbers.
struct PoolFigures {
  int sessionsTotal = 0;
  int sessionsFree = 0;
  int clientsLoggedIn = 0;
  int clientsDeleting = 0;
  uint64_t logPagesTotal = 0;
  uint64_t logPagesFree = 0;
  uint64_t logPagesUsed = 0;
  uint64_t logLinesQueued = 0;
  uint64_t dataPagesTotal = 0;
  uint64_t dataPagesFree = 0;
  uint64_t dataPagesUsed = 0;
  uint64_t dataPageFreeBytes = 0;
};

struct StatusFacts {
  RelayStatus status;   // texts GBK, as the relay keeps them
  PoolFigures pools;
  bool running = false; // the relay's threads were started
  uint16_t clientPort = 0;
  std::string version;
};

// One snapshot of a relay: Status() (which also does the window's once-a-second upkeep) and the
// pool figures. Call from the thread that drives the relay's timer.
StatusFacts CollectStatusFacts(RelayApp& app);

// UTF-8 JSON object; every GBK text converted. Keys: "version", "running", "clientPort",
// "accounts" [{"number","address","port","account","enabled","broker","state","companyCode",
// "remark"}], "threads" [{"name","state","work","sinceLastPassMs","waiting","stuck"}],
// "threadsCounted", "threadsStuck", "pools" {...PoolFigures...}, "statusLines" [..],
// "connectionEvents" [..], "clientMessages" [..]. The stored-password column is left out.
std::string StatusJson(const StatusFacts& f);

// Prometheus text exposition format 0.0.4, metric names "kx_relay_*", labels UTF-8 and escaped.
std::string StatusPrometheus(const StatusFacts& f);

}  // namespace kx::relay
