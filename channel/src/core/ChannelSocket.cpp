/*
 * Runs the life cycle of one connection. ConnectServer holds connectLock_, closes the old
 * connection, connects through CProxySocket and publishes a new Conn with a fresh generation under
 * connLock_. It starts the two threads once, and they then follow conn_ across reconnects.
 * SendData queues tagged copies that SendLoop writes only while that generation is current.
 * RecvLoop reads into the cutter's ring, cuts a batch of frames and passes it to Deliver, which
 * checks the connection again. Every close goes through CloseWhere, which shuts the descriptor
 * down and parks it on retired_ until CloseRetired may close it.
 */
#include "ChannelSocket.h"

#include <ctime>

#include "ChannelTexts.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/SocketExtras.h"
#include "tunnel/ProxySocket.h"

namespace kx::channel {
namespace {

// Calendar seconds for the times reported to callers; the idle timer uses TickCount instead.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The warning is logged once when Deliver sees more than this many frames queued (2,990 or more).
// nearlyFull_ is cleared when a take finds the queue empty or on a close, and only then can the
// warning be logged again.
constexpr size_t kQueueWarn = 2989;
// Above this many queued frames the receive thread stops reading until the terminal takes some:
// the unread bytes stay with the kernel and TCP slows the server down, so no frame is lost.
constexpr size_t kQueueLimit = 3000;

}  // namespace

Socket::Socket(int id, DayLog* log) : id_(id), log_(log) {}

Socket::~Socket() { Release(); }

// Returns a shared copy, so the descriptor stays open for the caller even if a close retires it
// meanwhile: CloseRetired skips entries that anyone else still holds.
std::shared_ptr<Socket::Conn> Socket::Current() {
  std::lock_guard<std::mutex> g(connLock_);
  return conn_;
}

std::string Socket::serverAddress() {
  std::lock_guard<std::mutex> g(connLock_);
  return server_;
}

std::string Socket::localAddress() {
  auto c = Current();
  return platform::LocalIPv4(c ? c->sock.fd() : -1);
}

// The compare-and-swap never takes traceLeft_ below zero. With 1 left and two callers, one
// succeeds; the other's failed exchange reloads 0 and it returns false.
bool Socket::TraceOne() {
  int left = traceLeft_.load();
  while (left > 0 && !traceLeft_.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

int Socket::ConnectServer(const std::string& addr, int port, const ProxySettings& proxy) {
  std::lock_guard<std::mutex> serial(connectLock_);
  CloseSocket();
  // An empty address leaves the old connection closed (state 0 from CloseSocket) and returns 0.
  if (addr.empty()) return 0;
  uint64_t closesAtStart;
  {
    std::lock_guard<std::mutex> g(connLock_);
    // If any close begins while the connect runs, closes_ moves past this snapshot and the
    // finished connect is discarded.
    closesAtStart = closes_;
    // Cleared under connLock_ after the close above, so only a close that starts from now on
    // cancels this connect.
    cancelConnect_.store(false);
    state_.store(kStateConnecting, std::memory_order_release);
  }
  // Only whether the text parses is used; the parsed value is thrown away.
  uint32_t dummy = 0;
  const bool viaProxy = proxy.type != tunnel::kProxyNone;
  // Addresses are taken only as dotted IPv4 (no lookup); a tunnel's target name is the proxy's.
  bool ok = viaProxy ? platform::ParseDottedIPv4(proxy.host, &dummy) : platform::ParseDottedIPv4(addr, &dummy);
  platform::Socket s;
  if (ok) {
    // Direct and tunnelled connects both go through CProxySocket. The cancel flag lets a close
    // abort a connect that is blocked in it.
    tunnel::CProxySocket ps;
    ps.SetProxy(proxy.type, proxy.host, proxy.port, proxy.auth, proxy.user, proxy.password);
    ps.SetConnectTimeoutMs(connectTimeoutMs_);
    ps.SetTunnelTimeoutMs(tunnelTimeoutMs_);
    ps.SetCancelFlag(&cancelConnect_);
    std::string why;
    ok = ps.Connect(addr, port, &s, &why) == tunnel::kTunnelOk;
  }
  if (ok) {
    platform::SetNoDelay(s.fd(), true);
    std::lock_guard<std::mutex> g(connLock_);
    // A close while the connect ran wins: the connection never comes up behind it.
    if (closes_ == closesAtStart) {
      // Every close also bumps gen_, so this generation is higher than any earlier connection's.
      conn_ = std::make_shared<Conn>(Conn{std::move(s), ++gen_});
      server_ = addr;
      // Both times start at the connect, so a caller sees the connect time until the first data or
      // send.
      lastRecvTime_.store(Now());
      lastSendTime_.store(Now());
      state_.store(kStateConnected, std::memory_order_release);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    {
      std::lock_guard<std::mutex> g(connLock_);
      // When a close came in between, that close has already set state 0.
      if (closes_ == closesAtStart) state_.store(kStateNone, std::memory_order_release);
    }
    log_->Printf("flag:%d close ConnectServer, ip:%s, port:%d", id_, addr.c_str(), port);
    return 0;
  }
  // Start does nothing once the threads run. wake_ ends the receive thread's 1 s idle wait so it
  // registers the new descriptor at once.
  Start();
  wake_.Set();
  return 1;
}

void Socket::Start() {
  if (threadsRunning_) {
    log_->Printf(text::kThreadsExist, id_);
    return;
  }
  log_->Printf(text::kStartThreads, id_);
  log_->Printf(text::kInit, id_);
  sendThread_ = std::make_unique<platform::Thread>();
  recvThread_ = std::make_unique<platform::Thread>();
  platform::Thread* st = sendThread_.get();
  platform::Thread* rt = recvThread_.get();
  threadsRunning_.store(true);
  sendThread_->Start([this, st] { SendLoop(st); }, "chan-send");
  recvThread_->Start([this, rt] { RecvLoop(rt); }, "chan-recv");
}

// The state read here only feeds the trace. The real check is repeated under connLock_ so that the
// state and conn_ belong to the same connection.
bool Socket::SendData(const uint8_t* frame, size_t length, uint64_t* gen, bool loggedInOnly) {
  int st = State();
  bool trace = TraceOne();
  if (trace) log_->Printf("******SendData(%02x %02x, %d) state:%d", length > 0 ? frame[0] : 0, length > 1 ? frame[1] : 0,
                          static_cast<int>(length), st);
  if (length == 0 || length > kReadSize) {
    if (trace) log_->Line("******SendData failed! len <= 0");
    return false;
  }
  bool queued = false;
  {
    std::lock_guard<std::mutex> g(connLock_);
    st = State();
    // State 2 accepts only frames without loggedInOnly; state 3 accepts both kinds.
    if ((st == kStateLoggedIn || (st == kStateConnected && !loggedInOnly)) && conn_) {
      // The tag is the generation; SendLoop drops the frame if the connection changes before it
      // goes out.
      sendQ_.Push(std::string(reinterpret_cast<const char*>(frame), length), conn_->gen);
      if (gen) *gen = conn_->gen;
      queued = true;
    }
  }
  if (!queued) {
    if (trace) log_->Line("******SendData failed! GetState()");
    return false;
  }
  if (trace) log_->Printf("******m_SendQueue.AddTail m_SendQueue.size:%d", static_cast<int>(sendQ_.Size()));
  return true;
}

// Finding the queue empty ends a backlog: nearlyFull_ is cleared and logged, so the next crossing
// of kQueueWarn is reported again.
bool Socket::TakeFrame(std::string* out) {
  if (!recvQ_.Pop(out)) {
    if (nearlyFull_.exchange(false)) log_->Printf(text::kNearlyFullEmptied, id_);
    return false;
  }
  if (out->size() >= 9810) log_->Printf("flag:%d Socket::ReceiveData iRet:%d", id_, static_cast<int>(out->size()));
  return true;
}

// A frame longer than cap is copied only up to cap bytes, yet it is removed whole and *length
// gives its full size.
bool Socket::TakeInto(uint8_t* out, size_t cap, size_t* length) {
  if (!recvQ_.PopInto(out, cap, length)) {
    if (nearlyFull_.exchange(false)) log_->Printf(text::kNearlyFullEmptied, id_);
    return false;
  }
  if (*length >= 9810) log_->Printf("flag:%d Socket::ReceiveData iRet:%d", id_, static_cast<int>(*length));
  return true;
}

bool Socket::WaitFrame(std::string* out, uint32_t timeoutMs) {
  if (recvQ_.WaitPop(out, timeoutMs)) return true;
  return false;
}

void Socket::CloseSocket() { CloseWhere(true, 0); }

void Socket::CloseIf(uint64_t gen) { CloseWhere(false, gen); }

// In one critical section the cancel flag is set, closes_ is bumped (voiding a concurrent
// connect), the state is set to 0, conn_ is cleared and gen_ is bumped. The descriptor is only
// shut down: the receive thread may be polling or reading it, and its number must not be reused
// before CloseRetired closes it.
void Socket::CloseWhere(bool anyGen, uint64_t gen) {
  {
    std::lock_guard<std::mutex> g(connLock_);
    // A CloseIf for a generation that is no longer current returns here with no effect.
    if (!anyGen && (!conn_ || conn_->gen != gen)) return;
    cancelConnect_.store(true);
    ++closes_;
    state_.store(kStateNone, std::memory_order_release);
    std::shared_ptr<Conn> old = std::move(conn_);
    conn_.reset();
    ++gen_;
    if (old) {
      old->sock.Shutdown();
      retired_.push_back(std::move(old));
    }
    // Under the same lock as the close: a frame queued for the next connection is never lost.
    sendQ_.Clear();
    recvQ_.Clear();
  }
  if (nearlyFull_.exchange(false)) log_->Printf(text::kNearlyFullClose, id_);
  wake_.Set();
  // With no threads running, nobody else reaps retired_, so it is done here.
  if (!threadsRunning_.load()) CloseRetired(nullptr);
}

// keep is the receive thread's own connection and is never closed here. Entries are moved out
// under the lock and closed after it is released, so connLock_ is never held during a close.
void Socket::CloseRetired(const std::shared_ptr<Conn>& keep) {
  std::vector<std::shared_ptr<Conn>> closing;
  {
    std::lock_guard<std::mutex> g(connLock_);
    for (size_t i = 0; i < retired_.size();) {
      // Held only by the list (and not by this thread): nobody can be using its descriptor.
      if (retired_[i] != keep && retired_[i].use_count() == 1) {
        closing.push_back(std::move(retired_[i]));
        // i advances only when nothing was erased, so the element moved into slot i is checked
        // too.
        retired_.erase(retired_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
  for (auto& c : closing) c->sock.Close();
}

bool Socket::SetLogin(uint64_t gen) {
  std::lock_guard<std::mutex> g(connLock_);
  // Failing means the connection the login went out on has been closed or replaced, or the state
  // is no longer 2.
  if (!conn_ || conn_->gen != gen || State() != kStateConnected) return false;
  state_.store(kStateLoggedIn, std::memory_order_release);
  return true;
}

void Socket::Release() {
  log_->Printf("flag:%d Release", id_);
  // The close ends a connect under way, which then lets go of connectLock_.
  CloseSocket();
  std::lock_guard<std::mutex> serial(connectLock_);
  if (threadsRunning_.load()) {
    log_->Printf("flag:%d m_isSetUp", id_);
    // This second close ends a connection that a connect finished between the first close and
    // taking the lock.
    CloseSocket();
    // Each place a thread may block is woken: sendQ_.Wake ends SendLoop's WaitPop, wake_ ends the
    // idle wait, and poller_.Wake ends the poll.
    sendThread_->RequestStop();
    recvThread_->RequestStop();
    sendQ_.Wake();
    wake_.Set();
    poller_.Wake();
    sendThread_->Join();
    recvThread_->Join();
    poller_.Unwake();
    sendThread_.reset();
    recvThread_.reset();
    // With the threads gone and the flag false, the next successful ConnectServer starts new
    // threads.
    threadsRunning_.store(false);
  }
  // With both threads joined nobody holds a retired entry, so every one can be closed.
  CloseRetired(nullptr);
  log_->Printf("flag:%d -Release", id_);
}

void Socket::SendLoop(platform::Thread* self) {
  log_->Printf(text::kSendThreadStart, id_);
  while (!self->Stopping()) {
    std::string item;
    uint64_t gen = 0;
    // The 1 s time-out lets the loop check Stopping even when nothing is queued.
    if (!sendQ_.WaitPop(&item, 1000, &gen)) continue;
    auto c = Current();
    // A frame queued for a connection that has gone never goes out on the next one.
    if (!c || c->gen != gen) continue;
    // Blocks for up to 20,000 ms for the whole frame.
    platform::IoResult r = platform::SendAll(c->sock.fd(), item.data(), item.size(), 20000);
    if (TraceOne())
      log_->Printf("******flag:%d ThreadConnectSendProcEx  iRet:%d pItem->len:%d m_SendQueue.size:%d", id_,
                   r == platform::IoResult::Ok ? static_cast<int>(item.size()) : -1, static_cast<int>(item.size()),
                   static_cast<int>(sendQ_.Size()));
    if (r == platform::IoResult::Ok) {
      lastSendTime_.store(Now());
    } else if (State() >= kStateConnected) {
      // A send that cannot finish in time is a failure, never a silent drop.
      log_->Printf(text::kSendClose, id_);
      CloseIf(c->gen);
    }
  }
  log_->Printf(text::kSendThreadEnd, id_, text::kStopSignalled);
}

bool Socket::Deliver(const std::shared_ptr<Conn>& from, FrameBlock& batch, size_t lastLength, long readResult) {
  size_t n;
  {
    std::lock_guard<std::mutex> g(connLock_);
    // A close or reconnect since the read empties the batch. Holding connLock_ across the check
    // and the push keeps CloseWhere from clearing recvQ_ between the two.
    if (conn_ != from) {
      batch = FrameBlock();
      return false;
    }
    if (batch.empty()) return true;
    // received_ counts delivered frames and is used only in the log line below.
    received_ += batch.ends.size();
    n = recvQ_.PushBlock(std::move(batch));
    batch = FrameBlock();
  }
  if (n > kQueueWarn && !nearlyFull_.load()) {
    log_->Printf("flag:%d m_RecvQueue.size:%d, num:%d, nLength:%d, iRet:%d", id_, static_cast<int>(n),
                 static_cast<int>(received_), static_cast<int>(lastLength), static_cast<int>(readResult));
    nearlyFull_.store(true);
  }
  return true;
}

// Each pass adopts the current connection if it changed, reaps retired descriptors and enforces
// the idle limit. It then waits for readability, or for queue space while pending, and reads up to
// 60 times.
void Socket::RecvLoop(platform::Thread* self) {
  log_->Printf(text::kRecvThreadStart, id_);
  std::shared_ptr<Conn> mine;
  FrameBlock batch;
  uint64_t lastData = platform::TickCount();
  bool pending = false;  // bytes are waiting that were left unread while the queue was full
  while (!self->Stopping()) {
    std::shared_ptr<Conn> cur = Current();
    if (cur != mine) {
      pending = false;
      if (mine) poller_.Remove(mine->sock.fd());
      mine = std::move(cur);
      // Dropping the cutter's buffered bytes keeps a partial frame of the old connection from
      // prefixing the new stream.
      cutter_.Clear();
      if (mine && !poller_.Add(mine->sock.fd(), mine->gen, platform::Poller::kRead))
        log_->Printf("flag:%d poller add failed", id_);
      // A new connection starts with a full idle limit.
      lastData = platform::TickCount();
    }
    CloseRetired(mine);
    if (!mine) {
      wake_.Wait(1000);
      continue;
    }
    uint64_t now = platform::TickCount();
    uint32_t limit = idleLimitMs_.load();
    // With the default 20,000 ms, lastData 1,000 and now 21,000, the connection is closed. The
    // next pass then sees no connection.
    if (now - lastData >= limit) {
      log_->Printf(text::kRecvClose, id_, static_cast<int>(recvQ_.Size()), 0);
      CloseIf(mine->gen);
      continue;
    }
    if (pending) {
      // The terminal is behind: wait for room, and do not count the wait as the server's silence.
      if (!recvQ_.WaitForSpace(kQueueLimit, 200)) {
        lastData = platform::TickCount();
        continue;
      }
      pending = false;
    } else {
      // For example, with a limit of 20,000 and 19,500 ms already silent, the poll waits only 500
      // ms. Otherwise it waits at most 1 s, so Stopping and connection changes are checked again.
      uint64_t left = limit - (now - lastData);
      platform::PollEvent ev[2];
      int n = poller_.Wait(ev, 2, static_cast<int>(left < 1000 ? left : 1000));
      bool readable = false;
      for (int i = 0; i < n; ++i)
        if (ev[i].key != platform::Poller::kWakeKey) readable = true;
      if (!readable) continue;
    }
    bool closed = false;
    // The cap of 60 reads returns control to the checks at the top of the loop even while data
    // keeps coming.
    for (int reads = 0; reads < 60 && !self->Stopping(); ++reads) {
      // This is checked before reading, so the bytes stay in the kernel rather than being cut into
      // frames that could not be queued.
      if (recvQ_.Size() >= kQueueLimit) {
        pending = true;
        break;
      }
      // Read straight into the ring; a read always fits behind an unfinished frame.
      uint8_t* space = cutter_.WriteSpace(kReadSize);
      if (!space) {
        log_->Printf("flag:%d ring full", id_);
        CloseIf(mine->gen);
        closed = true;
        break;
      }
      size_t got = 0;
      platform::IoResult r = platform::RecvNow(mine->sock.fd(), space, kReadSize, &got);
      // A Timeout result ends the pass without closing the connection.
      if (r == platform::IoResult::Timeout) break;
      if (r != platform::IoResult::Ok) {
        if (State() >= kStateConnected) log_->Printf(text::kRecvClose, id_, static_cast<int>(recvQ_.Size()), -1);
        CloseIf(mine->gen);
        closed = true;
        break;
      }
      cutter_.Commit(got);
      lastData = platform::TickCount();
      lastRecvTime_.store(Now());
      FrameView f;
      size_t lastLength = 0;
      // One allocation per read: the frames cut from it (and at most one frame begun before it)
      // fit, so appending never moves the block; only expanded carriers can grow it.
      batch.bytes.reserve(got + kMaxFrame);
      batch.ends.reserve(got / 64 + 16);
      while (cutter_.Next(&f)) {
        batch.Add(f.data, f.size);
        lastLength = f.size;
      }
      // Copied after each read for the diagnostic getters.
      droppedCarriers_.store(cutter_.droppedCarriers());
      skippedBytes_.store(cutter_.skippedBytes());
      // Frames of a connection that has just been closed must not reach the queue again.
      if (!Deliver(mine, batch, lastLength, static_cast<long>(got))) {
        closed = true;
        break;
      }
      // A short read ends the pass; a full read may mean more is waiting, so another read follows.
      if (got < kReadSize) break;
    }
    // The descriptor is re-armed only when reading can go on; while pending, the loop waits on the
    // queue instead of the poller.
    if (!closed && !pending) poller_.Rearm(mine->sock.fd(), mine->gen, platform::Poller::kRead);
  }
  if (mine) poller_.Remove(mine->sock.fd());
  log_->Printf(text::kRecvThreadEnd, id_, text::kStopSignalled, static_cast<int>(recvQ_.Size()));
}

}  // namespace kx::channel
