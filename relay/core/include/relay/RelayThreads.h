// The relay's long-running threads. Each owns its loop, starts in Start and is stopped and
// joined by Stop or its destructor; each records the tick of its last pass for the watchdog.
#pragma once
#include <cstdint>
#include <string>

#include "platform/MappedFile.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "protocol/FixPacket.h"
#include "relay/RelayContext.h"
#include "relay/RequestDispatcher.h"

namespace kx::relay {

// Accepts client connections and gives each a free session record.
class TMyAcceptThread {
 public:
  TMyAcceptThread(RelayContext& ctx) : ctx_(ctx) {}
  ~TMyAcceptThread() { Stop(); }
  // Binds and listens (backlog 5); false when the port cannot be used.
  bool Start(const std::string& bindAddr, uint16_t port);
  void Stop();
  uint16_t port() const { return port_; }
  // Gives a connected, non-blocking descriptor a free session (the thread's body after
  // accept; tests hand it descriptors directly). Closes it when no session is free.
  void Accepted(int fd);

 private:
  void Run();
  RelayContext& ctx_;
  platform::Socket listen_;
  uint16_t port_ = 0;
  platform::Thread thread_;
};

// Serves client completions: receives into messages, finishes partial sends, ends sessions.
class TMyWorkerThread {
 public:
  TMyWorkerThread(RelayContext& ctx, IRequestDispatcher& d, int index) : ctx_(ctx), dispatcher_(d), index_(index) {}
  ~TMyWorkerThread() { Stop(); }
  void Start();
  void Stop();  // the owner wakes the port first

  // One receive of n bytes: feeds, verifies and dispatches every complete message.
  // False on a protocol error (the caller ends the session).
  bool MessageLoop(ClientSession& s, const char* bytes, size_t n);
  // Handles one poller event (the thread's body; tests call it directly). A fault while
  // handling it ends that session, logged with the session, and never loses the slot.
  void OnEvent(const platform::PollEvent& ev);

 private:
  void Run();
  void Serve(ClientSession& s, const platform::PollEvent& ev);
  bool OnMessage(ClientSession& s, fix::FixPacket& msg);
  RelayContext& ctx_;
  IRequestDispatcher& dispatcher_;
  int index_;
  fix::FixPacket scratch_;
  platform::Thread thread_;
};

// Waits on the port reserved for direct trade-server sockets; nothing is ever associated.
class TMyServerWorkerThread {
 public:
  TMyServerWorkerThread(RelayContext& ctx, int index) : ctx_(ctx), index_(index) {}
  ~TMyServerWorkerThread() { Stop(); }
  void Start();
  void Stop();

 private:
  RelayContext& ctx_;
  int index_;
  platform::Thread thread_;
};

// Puts queued messages on client sockets, sends heartbeats and test requests, and ends silent,
// unauthenticated and delayed-close sessions on their deadlines.
class TMyThread_SendList {
 public:
  explicit TMyThread_SendList(RelayContext& ctx) : ctx_(ctx) {}
  ~TMyThread_SendList() { Stop(); }
  void Start();
  void Stop();
  // One pass over every active session; returns the earliest deadline (ticks) seen.
  uint64_t Pass();

 private:
  void Run();
  uint64_t Serve(ClientSession& s);
  uint64_t CheckTimers(ClientSession& s);
  void SendControl(ClientSession& s, const char* type);
  RelayContext& ctx_;
  fix::FixPacket scratch_;
  platform::Thread thread_;
};

// Returns closed sessions to the free pool once their grace period has passed.
class TMyThread_DelGuest {
 public:
  explicit TMyThread_DelGuest(RelayContext& ctx) : ctx_(ctx) {}
  ~TMyThread_DelGuest() { Stop(); }
  void Start();
  void Stop();
  // Handles the deletion queue once; returns ms until the head is due (0 when empty).
  uint32_t Pass();

 private:
  void Run();
  RelayContext& ctx_;
  platform::Thread thread_;
};

// Writes queued log lines into day files folder/CTALog/<kind>/YYYYMMDD.Log.
class TMyThread_Log {
 public:
  TMyThread_Log(RelayContext& ctx, const std::string& programDir);
  ~TMyThread_Log() { Stop(); }
  void Start();
  void Stop();  // drains the queue first
  // Writes every queued entry now (the thread's body; tests call it directly).
  void Drain();
  std::string FolderOf(int kind) const;

 private:
  void Run();
  void Write(int kind, const char* text, size_t n, const std::string& today);
  void CloseFile(int kind);
  RelayContext& ctx_;
  std::string root_;
  struct DayFile {
    platform::MappedFile file;
    std::string day;
    uint64_t retryAfter = 0;
  } files_[3];
  platform::Thread thread_;
};

}  // namespace kx::relay
