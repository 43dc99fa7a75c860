// An engine on a scripted link, a manual clock and a scratch program folder, driven cycle by
// cycle from the test thread.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TradeUserImpl.h"
#include "UserFolders.h"
#include "support/FakeLink.h"
#include "support/LogDecipher.h"
#include "support/LoginRecord.h"

namespace kx::engine::testing {

struct Received {
  int type;
  int result;
  std::string text;
};

class RecordingSpi : public CTradeUserSpi {
 public:
  std::mutex m;
  std::vector<Received> messages;
  std::vector<int> linkStates, notifies, eventKinds;
  std::vector<std::string> eventTexts;
  std::vector<std::string> orders;

  void OnRspMessage(int type, CTradeMsg* msg, int result) override {
    std::lock_guard<std::mutex> g(m);
    messages.push_back({type, result, std::string(msg->m_szText, msg->m_nTextLen)});
  }
  void OnLinkState(int s) override {
    std::lock_guard<std::mutex> g(m);
    linkStates.push_back(s);
  }
  void OnNotify(int c) override {
    std::lock_guard<std::mutex> g(m);
    notifies.push_back(c);
  }
  void OnEngineEvent(int kind, void* data, int) override {
    std::lock_guard<std::mutex> g(m);
    eventKinds.push_back(kind);
    eventTexts.push_back(kind == 10 && data ? static_cast<const char*>(data) : "");
  }
  void OnOrderUpdate(KXTD_Order* o) override {
    std::lock_guard<std::mutex> g(m);
    orders.push_back(o->m_szLocalNo);
  }
  size_t MessageCount() {
    std::lock_guard<std::mutex> g(m);
    return messages.size();
  }
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("engine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    MakeEngine(&spi);
  }
  // A started engine on this fixture's folder, clock and a fresh fake link; a second call is a
  // second start of the host on the same folder.
  void MakeEngine(CTradeUserSpi* host) {
    impl.reset();
    auto l = std::make_unique<FakeLink>();
    link = l.get();
    CTradeUserImpl::Settings s;
    s.clock = &clock;
    s.programDir = dir.string() + "/";
    s.link = std::move(l);
    s.reloginWaitMs = 0;
    s.reloginFailPauseMs = 0;
    Adjust(s);
    impl = std::make_unique<CTradeUserImpl>(std::move(s));
    ASSERT_TRUE(impl->Start());
    impl->SetSpi(host);
  }
  void TearDown() override { impl.reset(); }
  // Lets a fixture change the engine's settings before it is made.
  virtual void Adjust(CTradeUserImpl::Settings&) {}

  void LogIn(const char* user = "12345678") {
    link->loginResult = 0;
    ASSERT_EQ(impl->Login(MakeLogin(user)), 0);
  }
  // The deciphered lines of a log of the current folder user on the clock's day.
  std::vector<std::string> LogLines(int type) {
    impl->Log().Drain(2000);
    std::vector<std::string> lines;
    const auto folder = MakeUserPaths(dir.string() + "/", impl->FolderName()).log;
    DecipherLog(CKXLogManager::FileName(folder, type, clock.Local()), &lines);
    return lines;
  }
  static bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir;
  platform::ManualClock clock{1000000, {2026, 3, 9, 23, 59, 58, 0, 1}};
  FakeLink* link = nullptr;
  RecordingSpi spi;
  std::unique_ptr<CTradeUserImpl> impl;
};

}  // namespace kx::engine::testing
