// A link the test scripts: its state, its login result, and the messages it hands out; it
// records what the engine sends.
#pragma once
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TradeLink.h"

namespace kx::engine::testing {

class FakeLink final : public LinkPort {
 public:
  std::atomic<int> state{0};
  std::atomic<int> loginResult{0};
  std::atomic<int> logins{0};
  std::atomic<int> notifyFd{-1};
  std::atomic<bool> held{true};
  // Link calls in order ("new", "del", "set", "login <server>").
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  // When set, decides each login by the server it goes to ("address:port"); it may Queue()
  // the answer the server would send. Set before the engine runs.
  std::function<int(const std::string& server)> script;

  // The servers logins went to, in order.
  std::vector<std::string> LoginServers() {
    std::lock_guard<std::mutex> g(m_);
    return loginServers_;
  }

  void Queue(const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    inbox_.push_back(text);
  }
  std::vector<std::pair<std::string, std::string>> Sent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
  }
  std::string LastLoginBody() {
    std::lock_guard<std::mutex> g(m_);
    return loginBody_;
  }

  int NewLink() override {
    held = true;
    Call("new");
    return 1;
  }
  int DelLink() override {
    held = false;
    state = 0;
    Call("del");
    return 1;
  }
  bool Held() const override { return held.load(); }
  int Init(const char* host, int port) override {
    std::lock_guard<std::mutex> g(m_);
    server_ = std::string(host) + ":" + std::to_string(port);
    return 0;
  }
  int Set(const char*, const char*, int, int) override {
    Call("set");
    return 0;
  }
  int SetProxy(int, const char*, int, int, const char*, const char*) override { return 0; }
  int Login(const char* body) override {
    ++logins;
    std::string server;
    {
      std::lock_guard<std::mutex> g(m_);
      loginBody_ = body;
      server = server_;
      loginServers_.push_back(server_);
      calls_.push_back("login " + server_);
    }
    if (!held) return -2;  // a deleted link has no handle
    const int r = script ? script(server) : loginResult.load();
    if (r == 0) state = 3;
    return r;
  }
  int Send(const char* body, const char* type) override {
    std::lock_guard<std::mutex> g(m_);
    sent_.emplace_back(type, body);
    return 0;
  }
  int Take() override {
    std::lock_guard<std::mutex> g(m_);
    if (inbox_.empty()) return -1;
    std::memset(recv_, 0, sizeof recv_);
    std::strncpy(recv_, inbox_.front().c_str(), sizeof recv_ - 1);
    inbox_.pop_front();
    return static_cast<int>(std::strlen(recv_));
  }
  const char* Received() const override { return recv_; }
  int State() override { return state.load(); }
  void SetNotify(int fd) override { notifyFd = fd; }

 private:
  void Call(const char* what) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back(what);
  }
  std::mutex m_;
  std::vector<std::string> calls_;
  std::deque<std::string> inbox_;
  std::vector<std::pair<std::string, std::string>> sent_;
  std::string loginBody_;
  std::string server_;
  std::vector<std::string> loginServers_;
  char recv_[4096] = {};
};

// "a=1|b=2|" with SOH for "|".
inline std::string Soh(std::string s) {
  for (char& c : s)
    if (c == '|') c = '\x01';
  return s;
}

}  // namespace kx::engine::testing
