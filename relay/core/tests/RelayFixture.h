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

  // clock: nullptr for the fixture's manual clock; dispatcher: nullptr for the stand-in.
  void StartRelay(RelayLimits limits, platform::Clock* clock = nullptr, IRequestDispatcher* dispatcher = nullptr) {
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
    relay_ = std::make_unique<OrderRelayCore>(o, clock ? *clock : static_cast<platform::Clock&>(clock_));
    ASSERT_TRUE(relay_->Start(dispatcher));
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

  // The session record of a logged-in client.
  ClientSession* SessionNamed(const std::string& name) {
    for (int i = 1; i <= kMaxClients; ++i)
      if (std::string(ctx().sessions[i]->name) == name) return ctx().sessions[i];
    return nullptr;
  }

  // Moves the clock and lets the timer threads look at it.
  void Advance(uint64_t ms) {
    clock_.Advance(ms);
    ctx().sendWork.Set();
    ctx().deleteWork.Set();
  }

  // Moves the clock and waits until the send thread has completed a whole pass that began
  // after the step, so whatever fell due has been written.
  void AdvanceAndSettle(uint64_t ms) {
    Advance(ms);
    const uint64_t now = clock_.Ticks();
    Eventually([&] { return ctx().sendMark.completedPassStart.load() >= now; });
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
      std::string text = ss.str();
      text.erase(text.find_last_not_of('\0') + 1);  // the mapped tail not yet written
      all += text;
    }
    return platform::GbkToUtf8(all);
  }
  // from: a LogText().size() taken earlier, to look only at lines written since.
  bool LogHas(const std::string& utf8, int ms = 3000, size_t from = 0) {
    return Eventually([&] { return LogText().find(utf8, from) != std::string::npos; }, ms);
  }

  platform::ManualClock clock_{1000000, {2026, 3, 2, 10, 0, 0, 0, 1}};
  std::string dir_;
  std::unique_ptr<OrderRelayCore> relay_;
};

}  // namespace kx::relay::testing
