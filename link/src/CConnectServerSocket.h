// CConnectServerSocket: one link to a trade server, with its queues, its receive ring and its
// three threads (heartbeat, send, receive).
//
// Locks, and what may be taken while holding them:
//  connectLock_  serialises logins on this link; may take every other lock.
//  sendLock_     sequence number + framing + queueing, and a close (so a frame is either
//                queued before the close clears the queue or refused after it); may take
//                sslLock_ and the send queue's lock.
//  sslLock_      the SSL object, the socket, its generation, the generation that logged in
//                and the frame in flight; may take the send queue's lock and the ring's.
//  recvTextLock_ the receive text; may take the receive queue's lock.
//  ring_, sendQ_, recvQ_ have their own locks and take nothing else.
// state_, the times and the pending mark are atomics read without locks.
#pragma once
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ByteRing.h"
#include "FrameCodec.h"
#include "MsgQueue.h"
#include "link/LinkManager.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tunnel/ProxySocket.h"

namespace kx::link {

// Counts a caller inside an operation that can wait long, so destruction can wait for it. The
// decrement is the caller's last touch of the object.
class BusyCall {
 public:
  explicit BusyCall(std::atomic<int>& n) : n_(n) { n_.fetch_add(1); }
  ~BusyCall() { n_.fetch_sub(1); }
  BusyCall(const BusyCall&) = delete;
  BusyCall& operator=(const BusyCall&) = delete;

 private:
  std::atomic<int>& n_;
};

class CConnectServerSocket {
 public:
  static constexpr size_t kSendQueueMax = 3000;
  static constexpr size_t kReadChunk = 32768;
  static constexpr int kPerWakeLimit = 100;

  // The clock drives heartbeats, the silence watch and the login wait.
  explicit CConnectServerSocket(platform::Clock& clock = platform::SystemClock::Instance());
  ~CConnectServerSocket();
  CConnectServerSocket(const CConnectServerSocket&) = delete;
  CConnectServerSocket& operator=(const CConnectServerSocket&) = delete;

  void Init(const char* host, int port);
  void Set(const char* sender, const char* target, int heartbeat, int scramble);
  void SetProxy(int type, const char* host, int port, int useAuth, const char* user, const char* password);
  int ConnectServer(const char* body);
  int Send(const char* body, const char* msgType);
  // Takes the oldest received message into the receive text; copies the whole receive text
  // to out (kRecvTextSize bytes) when out is given and a message was taken.
  int TakeMessage(char* out);
  int State() const { return state_.load(std::memory_order_acquire); }
  // Closes whatever connection is open.
  void CloseSocket();
  // Every connection has a generation (bumped when it opens and when it closes). The link's
  // threads close only the generation they saw, so a late close never ends a newer one:
  // false (nothing done) when gen is not the current one.
  bool CloseConnection(uint64_t gen);
  static constexpr uint64_t kAnyGeneration = ~0ull;
  uint64_t Generation() const { return connGen_.load(std::memory_order_acquire); }
  // Descriptor signalled (platform::SignalWake) after every received message is queued and
  // every state change; -1 turns it off. Signalled once at once when set.
  void SetNotify(int fd);

  // For tests: bounded waits of the proxy exchange.
  kx::tunnel::CProxySocket& proxy() { return proxy_; }
  uint32_t sequence() const { return seq_.load(); }
  std::string host() {
    std::lock_guard<std::mutex> g(settingsLock_);
    return host_;
  }
  size_t QueuedToSend() const { return sendQ_.Count(); }
  size_t QueuedReceived() const { return recvQ_.Count(); }
  // Passes of the heartbeat thread so far, so tests can tell that it looked at the clock.
  uint64_t heartbeatPasses() const { return heartbeatPasses_.load(); }
  // Wakes of the send thread so far, so tests can see that an idle link sleeps.
  uint64_t sendPasses() const { return sendPasses_.load(); }
  // For tests: number of threads to start (fewer plays a thread that fails to start).
  struct TestThreads {
    int start = 3;
  };
  CConnectServerSocket(platform::Clock& clock, TestThreads threads);

 private:
  enum class Push { kQueued, kTooLong, kFull, kNotConnected };
  void StartThreads(int count);
  void StopThreads();
  int SslConnectServer(const std::string& body);
  int Handshake(std::string* why);
  int WaitLoginAnswer(uint32_t waitSeconds, uint64_t gen);
  // anyState queues whatever the state (the link's own frames); otherwise a type not
  // beginning with "A" is refused in state 0, checked under the send lock.
  Push BuildAndQueue(const char* msgType, const char* body, size_t bodyLen, bool anyState = true);
  enum class Direct { kNotTried, kWritten, kFailed };
  Direct TryWriteNow(const char* frame, size_t len, uint64_t* gen);
  bool BuildFrame(const char* msgType, const char* body, size_t bodyLen, char* out, size_t* len);
  int WriteLoginFrame(const char* frame, size_t len);
  bool Cancelled() const { return cancel_.load(std::memory_order_acquire); }
  // Cuts every whole frame from the ring. During the login wait (loginWait) frames other than
  // the login answer are dropped, and cutting stops after the answer: kAnswered with *answer
  // 0 (logged in) or the refusal code. Otherwise every frame goes to the receive queue.
  // kError after a protocol error (already traced and closed).
  enum class CutOutcome { kIdle, kAnswered, kError };
  CutOutcome CutFrames(bool loginWait, int* answer);
  // One cut frame: dropped when too long, queued, or (during the login wait) checked as the
  // login answer. True when it was the login answer (*answer set).
  bool TakeFrame(char* f, const CutInfo& info, bool loginWait, int* answer);
  void ProtocolError(const char* what);
  // Every state change and every received message goes through these, so a waiter is told.
  void SetState(int s);
  void QueueReceived(const char* frame, size_t len);
  void Notify();
  uint64_t NowMs() const { return clock_.Ticks(); }
  std::string UserId();

  void SendLoop();
  void ReceiveLoop();
  void HeartbeatLoop();
  void SendCycle();
  void ReceiveCycle();
  // One read from the connection and the cutting of what it completed. waitMs bounds the
  // readiness wait; tryOnly gives up at once when another thread holds a lock it needs.
  // kBusy: the work area is held by a login under way.
  enum class ReadPass { kIdle, kRead, kStop, kBusy };
  ReadPass ReceiveOnce(uint32_t waitMs, bool tryOnly);
  void HeartbeatCycle();

  platform::Clock& clock_;
  std::atomic<int> state_{kStateNotConnected};
  std::atomic<int> notifyFd_{-1};

  // Settings, written by Init/Set/SetProxy before a login and read under connectLock_ or by
  // the threads through the atomics.
  char host_[32] = {};
  int port_ = 0;
  std::atomic<int> heartbeat_{0};
  char sender_[32] = {};
  char target_[32] = {};
  std::atomic<int> scramble_{1};
  char userId_[32] = {};
  std::mutex settingsLock_;  // host, port, ids, proxy settings

  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> lastRecvMs_;
  std::atomic<uint64_t> lastSendMs_;
  std::atomic<int> testPending_{0};
  std::atomic<uint64_t> testSentMs_{0};

  std::mutex connectLock_;
  std::mutex sendLock_;
  std::mutex sslLock_;
  SSL_CTX* ctx_ = nullptr;  // guarded by sslLock_
  SSL* ssl_ = nullptr;      // guarded by sslLock_
  platform::Socket sock_;   // guarded by sslLock_
  uint64_t generation_ = 0; // guarded by sslLock_; bumped at every connection and close
  uint64_t loggedInGen_ = 0; // guarded by sslLock_; the generation whose login was accepted
  std::atomic<uint64_t> connGen_{0};  // generation_, readable without the lock
  uint64_t cutGen_ = 0;      // guarded by receiveWork_: the connection whose bytes are cut

  kx::tunnel::CProxySocket proxy_;  // settings under settingsLock_; each attempt uses a copy

  CMsgQueue sendQ_{kSendQueueMax};
  CMsgQueue recvQ_{0};
  CByteRing ring_;
  std::mutex recvTextLock_;
  char recvText_[kRecvTextSize + 1] = {};

  // Send thread's frame in flight: kept still across retries, as SSL_write requires.
  char inflight_[CMsgQueue::kDataSize + 1];
  long inflightLen_ = -1;
  uint64_t inflightGen_ = 0;

  // Receive side: the ring and these work areas are used by the receive thread's cycle and
  // by the login wait, each holding receiveWork_ (taken before sslLock_, never after it).
  std::mutex receiveWork_;
  char readBuf_[kReadChunk];
  char cutBuf_[kOversizeLimit + 1];

  platform::Event sendWake_{false, false};
  platform::Event recvWake_{false, false};
  std::atomic<bool> stopping_{false};
  // Set first by the destructor: every wait of a login under way gives up within ~100 ms.
  std::atomic<bool> cancel_{false};
  // Callers inside ConnectServer/SetProxy; the destructor waits until none is left.
  std::atomic<int> busyCalls_{0};
  std::atomic<uint64_t> heartbeatPasses_{0};
  std::atomic<uint64_t> sendPasses_{0};
  platform::Thread heartbeatThread_;
  platform::Thread sendThread_;
  platform::Thread receiveThread_;
};

}  // namespace kx::link
