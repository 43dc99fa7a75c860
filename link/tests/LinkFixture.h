// A link against a running simulated trade server, with a controllable clock.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "CConnectServerSocket.h"
#include "platform/Clock.h"
#include "sim/TradeServer.h"

namespace kx::link::testing {

// Waits (bounded) for a condition that another thread makes true; not a timing assertion.
inline bool Eventually(const std::function<bool()>& cond, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

inline std::string LoginBody(const std::string& user = "u001", const std::string& extra = "") {
  return "10001=" + user + "\x01" "10002=secret\x01" + extra;
}

class LinkFixture : public ::testing::Test {
 protected:
  void StartServer(kx::sim::TradeServer::Options o = {}) {
    server = std::make_unique<kx::sim::TradeServer>(o);
    std::string err;
    ASSERT_TRUE(server->Start(&err)) << err;
  }
  void SetUp() override {
    StartServer();
    link = std::make_unique<CConnectServerSocket>(clock);
    link->Init("127.0.0.1", server->port());
    link->Set("u001", "0004", 30, 1);
  }
  void TearDown() override {
    link.reset();
    server.reset();
  }
  int Login(const std::string& body = LoginBody()) { return link->ConnectServer(body.c_str()); }
  // Takes the next received message, waiting for it to arrive.
  std::string Take(int ms = 5000) {
    char buf[kRecvTextSize];
    int n = -1;
    Eventually([&] { return (n = link->TakeMessage(buf)) >= 0; }, ms);
    return n >= 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

  // Moves the clock one second at a time (giving the link a moment to look at it) until done
  // is set; returns the seconds moved. Bounded by maxSeconds.
  int AdvanceUntil(const std::atomic<bool>& done, int maxSeconds = 60) {
    int moved = 0;
    while (!done && moved < maxSeconds) {
      clock.Advance(1000);
      ++moved;
      Eventually([&] { return done.load(); }, 100);
    }
    return moved;
  }

  platform::ManualClock clock;
  std::unique_ptr<kx::sim::TradeServer> server;
  std::unique_ptr<CConnectServerSocket> link;
};

// Value of a tag in a whole frame, "" when absent.
inline std::string Tag(const std::string& frame, const std::string& tag) {
  kx::sim::SimMessage m;
  m.frame = frame;
  return m.Field(tag);
}

}  // namespace kx::link::testing
