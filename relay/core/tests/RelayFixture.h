// A relay on a loopback port with a clock the test moves, and simulated clients.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "TradingClient.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "relay/OrderRelayCore.h"

namespace kx::relay::testing {

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartRelay({}); }
  void TearDown() override {
    relay_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartRelay(RelayLimits limits) {
    relay_.reset();
    if (dir_.empty()) {
      char tmpl[] = "/tmp/relaytestXXXXXX";
      dir_ = mkdtemp(tmpl);
    }
    RelayOptions o;
    o.programDir = dir_ + "/";
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    o.limits = limits;
    relay_ = std::make_unique<OrderRelayCore>(o, clock_);
    ASSERT_TRUE(relay_->Start());
  }

  RelayContext& ctx() { return relay_->context(); }

  std::unique_ptr<sim::TradingClient> Connect() {
    auto c = std::make_unique<sim::TradingClient>();
    EXPECT_TRUE(c->Connect("127.0.0.1", relay_->port()));
    return c;
  }

  std::unique_ptr<sim::TradingClient> LoggedIn(const std::string& account = "u1") {
    auto c = Connect();
    c->Send("A", {{"10001", account}, {"10002", "pw"}, {"10444", "1"}}, account);
    auto a = c->WaitFor("A", 10000);
    EXPECT_TRUE(a && a->Get("10901") == "Y");
    return c;
  }

  // Moves the clock and lets the timer threads look at it.
  void Advance(uint64_t ms) {
    clock_.Advance(ms);
    ctx().sendWork.Set();
    ctx().deleteWork.Set();
  }

  // Polls cond for up to ms of real time (threads run on their own).
  template <class F>
  bool Eventually(F cond, int ms = 5000) {
    for (int i = 0; i < ms / 5; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }

  std::string LogText() {
    relay_->context().logWork.Set();
    std::string all;
    for (auto& e : std::filesystem::directory_iterator(dir_ + "/CTALog/System")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return platform::GbkToUtf8(all);
  }
  bool LogHas(const std::string& utf8, int ms = 3000) {
    return Eventually([&] { return LogText().find(utf8) != std::string::npos; }, ms);
  }

  platform::ManualClock clock_{1000000, {2026, 3, 2, 10, 0, 0, 0, 1}};
  std::string dir_;
  std::unique_ptr<OrderRelayCore> relay_;
};

}  // namespace kx::relay::testing
