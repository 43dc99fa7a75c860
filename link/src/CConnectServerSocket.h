// CConnectServerSocket: one link to a trade server, with its queues, its receive ring and its
// three threads (heartbeat, send, receive).
//
// Locks, and what may be taken while holding them:
//  connectLock_  serialises logins on this link; may take sendLock_, sslLock_, queue locks.
//  sendLock_     sequence number + framing + queueing; may take sslLock_ (login frame, or a
//                frame written at once when nothing waits before it) and the send queue's lock.
//  sslLock_      the SSL object, the socket, its generation and the frame in flight; may take
//                the send queue's lock (to pop, or to see that it is empty).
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
  void CloseSocket();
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

 private:
  enum class Push { kQueued, kTooLong, kFull };
  int SslConnectServer(const std::string& body);
  int Handshake(std::string* why);
  int WaitLoginAnswer(uint32_t waitSeconds);
  Push BuildAndQueue(const char* msgType, const char* body, size_t bodyLen);
  enum class Direct { kNotTried, kWritten, kFailed };
  Direct TryWriteNow(const char* frame, size_t len);
  bool BuildFrame(const char* msgType, const char* body, size_t bodyLen, char* out, size_t* len);
  int WriteLoginFrame(const char* frame, size_t len);
  // Cuts every whole frame from the ring. During the login wait (loginWait) frames other than
  // the login answer are dropped, and cutting stops after the answer: kAnswered with *answer
  // 0 (logged in) or the refusal code. Otherwise every frame goes to the receive queue.
  // kError after a protocol error (already traced and closed).
  enum class CutOutcome { kIdle, kAnswered, kError };
  CutOutcome CutFrames(bool loginWait, int* answer);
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
  void ReceiveCycle(bool mayWait);
  // One read from the connection and the cutting of what it completed. waitMs bounds the
  // readiness wait; tryOnly gives up at once when another thread holds a lock it needs.
  enum class ReadPass { kIdle, kRead, kStop };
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
  uint64_t generation_ = 0; // guarded by sslLock_; bumped at every close

  kx::tunnel::CProxySocket proxy_;  // used under connectLock_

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
  std::atomic<uint64_t> heartbeatPasses_{0};
  platform::Thread heartbeatThread_;
  platform::Thread sendThread_;
  platform::Thread receiveThread_;
};

}  // namespace kx::link
