// State shared by the relay's threads: pools, the ten session records, the completion ports
// and the wake-up events. Created once before any thread starts.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Poller.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "relay/ClientLink.h"
#include "relay/ClientSession.h"
#include "relay/MemPools.h"

namespace kx::relay {

inline constexpr int kMaxClients = 10;

// A queued log line: kind (0 "System", 1 "Database", 2 "User") and the complete text.
struct LogEntry {
  uint8_t kind;
  uint16_t length;
  char* text;
  PoolNode* block;
};

struct RelayLimits {
  uint32_t loginTimeoutMs = 20000;      // unauthenticated client, counted from accept
  uint32_t delayedCloseMs = 3000;
  uint32_t deleteGraceMs = 3000;
  uint32_t testRequestGraceMs = 3000;
  uint32_t maxTestRequests = 4;
  uint32_t maxQueuedBytes = 1u << 20;   // per client send queue; beyond it the client is ended
  uint32_t sendBatch = 500;             // messages served per session per pass
  // A client whose socket has taken no byte of a pending write for this long is ended: it has
  // stopped reading (the same silence that ends a client after four test requests).
  uint32_t stuckSendMs = 123000;
};

// How a write that the send thread starts ended up.
enum class WriteStart {
  Done,      // all bytes taken by the socket (or the message was dropped as malformed)
  Pending,   // partly taken or not yet: it is the session's write in flight now
  Busy,      // another write is in flight; the caller keeps the message
  Failed,    // the socket failed or is closed; the message is freed and the session is ending
};

// Thread-table entry the main window's watchdog reads. A thread is stopped when it is not
// waiting for work and its last pass is older than the watchdog interval; a thread waiting
// for work (however long) is healthy.
struct ThreadMark {
  std::atomic<uint64_t> lastPass{0};
  // The tick at which the last completed pass began (tests wait for a pass after a clock step).
  std::atomic<uint64_t> completedPassStart{0};
  std::atomic<bool> blocked{false};

  void Pass(uint64_t now) { lastPass.store(now); }
  // Around a wait for work. The pass is recorded before the flag changes either way, so the
  // watchdog never sees "not waiting" together with the tick from before the wait.
  void BeginWait(uint64_t now) {
    lastPass.store(now);
    blocked.store(true);
  }
  void EndWait(uint64_t now) {
    lastPass.store(now);
    blocked.store(false);
  }
};

class IRequestDispatcher;

// Also the socket side of IClientHub: the dispatcher reaches clients through it.
class RelayContext final : public IClientHub {
 public:
  RelayContext(platform::Clock& clock, RelayLimits limits = {});
  ~RelayContext() override;

  const RelayLimits limits;
  // Told when a connection ends; set before any thread starts.
  IRequestDispatcher* dispatcher = nullptr;

  TMyMemPool freeSessions;
  TMyMemList activeSessions;
  TMyMemPool deletingSessions;
  TMyMemPool logQueue;
  TMyMemAllotPool logStore{10};
  TMyMemAllotPool messageStore{10};
  TMyRingMemPool clientMessages{50, 20};
  TMyRingMemPool connectionEvents{1000, 1000};
  // Indexed by identifier 1..10; slot 0 unused.
  std::array<ClientSession*, kMaxClients + 1> sessions{};

  platform::Poller clientPort;
  platform::Poller serverPort;  // reserved for direct trade-server sockets; only waited on

  platform::Event sendWork{false, false};    // a message was queued for a client
  platform::Event deleteWork{false, false};  // a session entered the deletion queue
  platform::Event logWork{false, false};     // a log line was queued
  std::atomic<uint64_t> logLinesLost{0};

  ThreadMark acceptMark, workerMark[2], sendMark, deleteMark, logMark, serverWorkerMark[2];

  // IClientHub.
  bool Send(ClientRef ref, const fix::FixPacket& built) override;
  bool SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t count) override;
  void End(ClientRef ref, EndMode mode) override;
  bool SetLoggedIn(ClientRef ref) override;
  SessionState State(ClientRef ref) const override;
  void Log(std::string_view text) override { QueueLog(text, 0); }
  void Event(std::string_view text) override { connectionEvents.Write(text); }
  platform::Clock& clock() override { return clock_; }

  // The local time "hh:mm:ss zzz", the text and CR LF, onto the log queue.
  void QueueLog(std::string_view text, uint8_t kind);
  void Log2(std::string_view a, std::string_view b);
  // A fresh connection number for an accepted socket (never 0).
  uint32_t NewConnection();
  // The session record of ref while ref still names its live connection, else nullptr.
  ClientSession* Find(ClientRef ref);
  // Copies the built packet into a message for the session's send queue and wakes the send
  // thread. False when the store is exhausted, the message is not finished, or the session's
  // queue is over its bound (the session is then ended).
  bool QueueToClient(ClientSession& s, const fix::FixPacket& built);
  // Queues a whole answer sequence or nothing: the bound and the store are checked for all of
  // them before the first is queued, so a client never gets half a sequence.
  bool QueueSequenceToClient(ClientSession& s, const fix::FixPacket* const* built, size_t count);
  // State 3: the answers already queued go out, then the session is closed 3 s after now.
  void EnterDelayedClose(ClientSession& s);
  // Ends a session: state 4, event line, out of the active list, onto the deletion queue.
  // The descriptor is closed by the caller (a worker) or shut down to wake one.
  void Disconnect(ClientSession& s, FixMessage* alongWith = nullptr);
  // Wakes the worker of this session so it closes the descriptor (from any thread).
  void ShutdownSocket(ClientSession& s);
  // Closes the descriptor exactly once (workers and the accept thread only).
  void CloseSocket(ClientSession& s);
  void FreeMessage(FixMessage* m) { FreeFixMessage(messageStore, m); }
  // The session's one write: numbers, completes and starts writing m (send thread only).
  WriteStart StartWrite(ClientSession& s, FixMessage* m);
  // Writes more of the write in flight when the socket can take it (a worker, on writable).
  // False when the socket failed.
  bool ContinueWrite(ClientSession& s);
  // The non-blocking send every client write goes through (platform::SendNow; a test may put
  // a stand-in here before threads start to make the socket take fewer bytes).
  long (*sendNow)(int fd, const void* buf, size_t len) = platform::SendNow;
  void DrainQueues(ClientSession& s);

 private:
  bool QueueCopies(ClientSession& s, uint32_t connection, const fix::FixPacket* const* built, size_t count);
  platform::Clock& clock_;
  std::atomic<uint32_t> connections_{0};
  std::unique_ptr<ClientSession> records_[kMaxClients];
};

}  // namespace kx::relay
