// One connection of the channel: a TCP connection (direct or through a proxy tunnel) with a
// send thread and a receive thread, a send queue and a receive queue of whole frames, and the
// cutter that turns the received bytes into frames.
//
// Ownership of the descriptor: the receive thread owns every connection's descriptor and is
// the only one that closes it. Other threads (a caller's CloseSocket, the send thread after a
// failed send) only shut it down, which wakes the receive thread, and move it to a retired
// list; the receive thread closes a retired descriptor once nobody holds it any more. Each
// connection carries a generation number, so a thread that still works on an old connection
// never closes or reports on a newer one.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DayLog.h"
#include "FrameQueue.h"
#include "QuoteLink.h"
#include "channel/FrameCutter.h"
#include "platform/Poller.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace kx::channel {

class Socket final : public QuoteLink {
 public:
  // id: 1 quotation, 2 history, 3 option, 4 test (printed as "flag:%d").
  Socket(int id, DayLog* log);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int id() const override { return id_; }
  int State() const override { return state_.load(std::memory_order_acquire); }

  // Closes what was open, then connects to addr:port (a dotted IPv4 address; through the
  // proxy when proxy.type is set, whose host must be dotted too). 1 connected (state 2, threads
  // running), 0 failed (state 0).
  int ConnectServer(const std::string& addr, int port, const ProxySettings& proxy) override;

  // Queues a copy of one frame for the current connection. False (nothing queued) in state 0
  // or 1, for an empty frame or one longer than a send may carry (32,768 bytes). *gen (when
  // given) gets the generation of the connection the frame was queued for; the frame goes out
  // on that connection or not at all. With loggedInOnly the connection must be in state 3 at
  // the moment the frame is queued (a data frame never goes out before a new connection's login).
  bool SendData(const uint8_t* frame, size_t length, uint64_t* gen = nullptr, bool loggedInOnly = false) override;

  // Oldest received frame, or false when none is queued.
  bool TakeFrame(std::string* out);
  // Same, copied into out (at most cap bytes); *length gets its whole length.
  bool TakeInto(uint8_t* out, size_t cap, size_t* length) override;
  // Same, waiting up to timeoutMs; returns early (false) when WakeWaiters is called or the
  // connection is closed.
  bool WaitFrame(std::string* out, uint32_t timeoutMs) override;
  void WakeWaiters() override { recvQ_.Wake(); }
  // Waits up to timeoutMs until a received frame is queued, without taking it.
  bool WaitReceived(uint32_t timeoutMs) override { return recvQ_.WaitNonEmpty(timeoutMs); }

  // State 0, queues emptied, the connection shut down and handed to the receive thread to close.
  void CloseSocket() override;
  // State 2 -> 3, only while the connection of generation gen (the one the login went out on)
  // is still the current one; false otherwise (closed meanwhile: the login has failed). Frames
  // already received stay queued (a login wait has consumed those before the answer), and the
  // ring is not touched, so a frame that is half in is not cut in two.
  bool SetLogin(uint64_t gen) override;
  // Closes the connection (ending a connect under way) and stops and joins both threads
  // (within about a second once a connect under way has given up).
  void Release() override;

  bool threadsRunning() const override { return threadsRunning_.load(); }
  int64_t lastRecvTime() const override { return lastRecvTime_.load(); }
  int64_t lastSendTime() const { return lastSendTime_.load(); }
  size_t recvQueueSize() const override { return recvQ_.Size(); }
  std::string localAddress() override;
  std::string serverAddress() override;

  // Send tracing after a failed login: the next 100 sends are logged.
  void StartTrace() override { traceLeft_.store(100); }
  void StopTrace() override { traceLeft_.store(0); }
  bool TraceOne() override;

  // Time-outs (tests shorten them): silence before the connection is dropped, connect, tunnel.
  void SetIdleLimitMs(uint32_t ms) override { idleLimitMs_.store(ms); }
  void SetConnectTimeoutMs(uint32_t ms) { connectTimeoutMs_ = ms; }
  void SetTunnelTimeoutMs(uint32_t ms) override { tunnelTimeoutMs_ = ms; }
  // Frames the receive thread has cut and carriers it dropped, for tests and diagnostics.
  uint64_t droppedCarriers() const { return droppedCarriers_.load(); }
  uint64_t skippedBytes() const { return skippedBytes_.load(); }

 private:
  struct Conn {
    platform::Socket sock;
    uint64_t gen;
  };
  std::shared_ptr<Conn> Current();
  // Closes the connection of generation gen, when it is still the current one; the check and
  // the close are one step under connLock_, so a late close never ends a newer connection.
  void CloseIf(uint64_t gen);
  // The close itself: any connection (anyGen) or only generation gen.
  void CloseWhere(bool anyGen, uint64_t gen);
  void CloseRetired(const std::shared_ptr<Conn>& keep);
  void Start();
  void SendLoop(platform::Thread* self);
  void RecvLoop(platform::Thread* self);
  // Queues the frames cut from `from` when it is still the current connection (else drops
  // them and returns false). Lock order: connLock_, then the receive queue's lock.
  bool Deliver(const std::shared_ptr<Conn>& from, FrameBlock& batch, size_t lastLength, long readResult);

  const int id_;
  DayLog* log_;
  std::atomic<int> state_{kStateNone};
  std::atomic<int64_t> lastRecvTime_{0}, lastSendTime_{0};
  std::atomic<int> traceLeft_{0};
  std::atomic<uint32_t> idleLimitMs_{20000};
  uint32_t connectTimeoutMs_ = 10000;
  uint32_t tunnelTimeoutMs_ = 20000;
  std::atomic<uint64_t> droppedCarriers_{0}, skippedBytes_{0};

  // Serialises ConnectServer and Release, so threads are never started behind a Release and a
  // Release never joins threads a connect is starting. Taken before connLock_, never after.
  std::mutex connectLock_;
  // Set by every close: a connect under way gives up within about 50 ms.
  std::atomic<bool> cancelConnect_{false};

  // Guards conn_, gen_, closes_, retired_, server_ and every change of state_ that depends on
  // which connection is current. The queues' locks may be taken while holding it, never the
  // other way round.
  std::mutex connLock_;
  std::shared_ptr<Conn> conn_;
  uint64_t gen_ = 0;
  uint64_t closes_ = 0;  // closes so far: a connect that saw one begin while it ran is void
  std::vector<std::shared_ptr<Conn>> retired_;
  std::string server_;

  FrameQueue sendQ_;
  FrameQueue recvQ_;
  std::atomic<bool> nearlyFull_{false};
  uint64_t received_ = 0;  // receive thread only

  // Receive thread only.
  FrameCutter cutter_;
  platform::Poller poller_;
  platform::Event wake_{false, false};

  // Threads: started by the first successful connect, stopped by Release (caller's thread).
  std::unique_ptr<platform::Thread> sendThread_, recvThread_;
  std::atomic<bool> threadsRunning_{false};
};

}  // namespace kx::channel
