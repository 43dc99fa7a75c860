// An in-process connection for the connection set's rules: every frame the set queues goes to
// the test's script at once, which may answer into the receive queue or close the connection;
// a wait that finds nothing hands its time to the script (which moves the test's clock), so
// nothing waits for real time.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "QuoteLink.h"

namespace kx::channel::testing {

class FakeQuoteLink final : public QuoteLink {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Script {
    // A frame was queued on link (the set's send); may call Deliver, Close, CloseAfterNextTake.
    std::function<void(FakeQuoteLink& link, const Bytes& frame)> onSend;
    // A wait of ms found nothing (the time a real wait takes).
    std::function<void(FakeQuoteLink& link, uint32_t ms)> onIdle;
    // A connect to addr:port; false refuses it.
    std::function<bool(FakeQuoteLink& link, const std::string& addr, int port)> onConnect;
  };

  FakeQuoteLink(int id, Script* script) : id_(id), script_(script) {}

  // --- scripting ---
  void Deliver(Bytes frame) { received_.push_back(std::move(frame)); }
  // The receive side closes the connection right after the next frame is taken: the moment
  // between a login wait's taking the answer and its switching the state.
  void CloseAfterNextTake() { closeAfterTake_ = true; }
  const std::vector<Bytes>& sent() const { return sent_; }
  int connects() const { return connects_; }
  const std::string& address() const { return addr_; }

  // --- QuoteLink ---
  int id() const override { return id_; }
  int State() const override { return state_; }
  int ConnectServer(const std::string& addr, int port, const ProxySettings&) override {
    CloseSocket();
    ++connects_;
    if (addr.empty() || (script_->onConnect && !script_->onConnect(*this, addr, port))) return 0;
    ++gen_;
    open_ = true;
    addr_ = addr;
    state_ = kStateConnected;
    return 1;
  }
  bool SendData(const uint8_t* frame, size_t length, uint64_t* gen, bool loggedInOnly) override {
    if (length == 0 || length > 32768) return false;
    if (!(state_ == kStateLoggedIn || (state_ == kStateConnected && !loggedInOnly))) return false;
    if (gen) *gen = gen_;
    Bytes f(frame, frame + length);
    sent_.push_back(f);
    if (script_->onSend) script_->onSend(*this, f);
    return true;
  }
  bool SetLogin(uint64_t gen) override {
    if (!open_ || gen != gen_ || state_ != kStateConnected) return false;
    state_ = kStateLoggedIn;
    return true;
  }
  bool TakeInto(uint8_t* out, size_t cap, size_t* length) override {
    Bytes f;
    if (!Take(&f)) return false;
    std::copy(f.begin(), f.begin() + static_cast<long>(std::min(cap, f.size())), out);
    *length = f.size();
    return true;
  }
  bool WaitFrame(std::string* out, uint32_t timeoutMs) override {
    Bytes f;
    if (!Take(&f)) {
      if (script_->onIdle) script_->onIdle(*this, timeoutMs);
      return false;
    }
    out->assign(f.begin(), f.end());
    return true;
  }
  void WakeWaiters() override {}
  bool WaitReceived(uint32_t) override { return !received_.empty(); }
  void CloseSocket() override {
    open_ = false;
    state_ = kStateNone;
    received_.clear();
  }
  void Release() override { CloseSocket(); }
  bool threadsRunning() const override { return false; }
  int64_t lastRecvTime() const override { return 0; }
  size_t recvQueueSize() const override { return received_.size(); }
  std::string localAddress() override { return "0.0.0.0"; }
  std::string serverAddress() override { return addr_; }
  void StartTrace() override { tracing_ = true; }
  void StopTrace() override { tracing_ = false; }
  bool TraceOne() override { return tracing_; }
  void SetIdleLimitMs(uint32_t) override {}
  void SetTunnelTimeoutMs(uint32_t) override {}
  bool tracing() const { return tracing_; }

 private:
  bool Take(Bytes* f) {
    if (received_.empty()) return false;
    *f = std::move(received_.front());
    received_.pop_front();
    if (closeAfterTake_) {
      closeAfterTake_ = false;
      CloseSocket();
    }
    return true;
  }

  const int id_;
  Script* script_;
  int state_ = kStateNone;
  uint64_t gen_ = 0;
  bool open_ = false;
  bool closeAfterTake_ = false;
  bool tracing_ = false;
  int connects_ = 0;
  std::string addr_;
  std::deque<Bytes> received_;
  std::vector<Bytes> sent_;
};

}  // namespace kx::channel::testing
