// The account side without sockets or threads: links are fakes that answer as a scripted trade
// server would, the client port records what a client would receive, and the test turns the
// send threads and the answer thread by hand on a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "relay/accounts/AccountRelay.h"

namespace kx::relay::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Msg {
  Fields fields;
  std::string Get(const std::string& tag) const {
    for (auto& [t, v] : fields)
      if (t == tag) return v;
    return "\x7f(absent)";
  }
  bool Has(const std::string& tag) const { return Get(tag) != "\x7f(absent)"; }
  std::string type() const { return Get("35"); }
};

// A message as a link hands it over: plain, whole, "|" written for SOH in body.
std::string LinkMessage(const std::string& type, const std::string& account, const std::string& pipeBody);

// One scripted trade server per account name.
struct FakeServer {
  int loginRc = 0;                 // DEPHI_A's result
  bool answerLogin = true;         // put an "A" into the receive queue
  std::string loginAnswer;         // "|"-separated fields after the envelope; default: Y for the account
  char loginResult = 'Y';
  std::function<void()> duringLogin;  // runs inside the blocking login call
  int sendRc = 0;                  // DEPHI_Send's result
  // Answers per request: (type, "|" body of the request) -> messages for the receive queue.
  std::function<std::vector<std::string>(const std::string&, const Msg&)> answer;
};

struct FakeLink {
  std::string account, host;
  int port = 0;
  int state = 0;
  bool deleted = false;
  std::deque<std::string> inbox;
  bool throwOnRecv = false;  // DEPHI_RecvBuff throws (a library fault)
  std::vector<Msg> sent;  // requests handed to DEPHI_Send (type in 35)
};

// The fake link library: one instance per test, reached by the plain function pointers.
struct FakeLinks {
  static FakeLinks* current;
  std::map<std::string, FakeServer> servers;
  std::vector<std::unique_ptr<FakeLink>> links;
  int deletes = 0;
  LinkApi Api();
  FakeLink* Live(const std::string& account);  // the account's link not yet deleted
  std::vector<Msg> SentTo(const std::string& account, const std::string& type = "");
  size_t LiveCount() const;
};

// A client as the account side sees it through the client seam: a reference, and the state,
// name and permission the hub keeps for it. Each one is a connection of its own.
struct TestClient {
  TestClient();
  int id = 1;  // the slot
  const uint32_t connection;
  std::atomic<int> state{kConnected};
  std::string name;
  uint8_t permission = 0;
  ClientRef ref() const { return ClientRef{id, connection}; }
};

// The client hub of the tests: records what each client would receive and how it was ended.
class RecordingPort final : public IClientHub {
 public:
  explicit RecordingPort(platform::Clock& clock) : clock_(clock) {}
  void Register(TestClient& c) { clients_[Key(c.ref())] = &c; }
  TestClient* Find(ClientRef ref) const;

  bool Send(ClientRef ref, const fix::FixPacket& built) override;
  bool SendSequence(ClientRef ref, const fix::FixPacket* const* built, size_t n) override;
  void End(ClientRef ref, EndMode mode) override;
  SessionState State(ClientRef ref) const override;
  bool SetLoggedIn(ClientRef ref) override;
  void Log(std::string_view line) override {
    log.emplace_back(line);
    if (onLog) onLog(line);
  }
  std::function<void(std::string_view)> onLog;  // may throw, to fault the code that logs
  void Event(std::string_view line) override { events.emplace_back(line); }
  platform::Clock& clock() override { return clock_; }

  std::map<TestClient*, std::vector<Msg>> received;
  std::vector<size_t> sequences;  // sizes of sequences queued whole
  std::vector<TestClient*> closedDelayed, ended;
  std::vector<std::string> log, events;
  bool LogHas(const std::string& utf8) const;

 private:
  static uint64_t Key(ClientRef r) { return (static_cast<uint64_t>(r.slot) << 32) | r.connection; }
  platform::Clock& clock_;
  std::map<uint64_t, TestClient*> clients_;
};

class AccountFixture : public ::testing::Test {
 public:
  AccountFixture();
  ~AccountFixture() override;
  // Builds the relay over n accounts "a1".."an" (password "p1".."pn", company 8001).
  void Make(int n, AccountRelayOptions opts = {});
  // Back to no relay, no links and no recordings (for tables of cases).
  void Reset();
  AccountConfig& Account(int i) { return cfg_.accounts[static_cast<size_t>(i)]; }

  // A client message through the dispatcher ("|" separated tag=value fields).
  void Send(TestClient& s, const std::string& type, const std::string& pipeFields);
  // Turns the send threads and the answer thread until nothing moves.
  void Pump();
  // Logs client c in as a1 with every server accepting; returns the login answer.
  Msg LogIn(TestClient& c, const std::string& perm = "1");
  // Messages the client got since the last call.
  std::vector<Msg> Take(TestClient& c);
  std::vector<Msg> OfType(TestClient& c, const std::string& type);

  // Default server behaviour for account i: answers the queries of the simulated book.
  void AnswerQueries(const std::string& account, int rows);

  platform::ManualClock clock_{1000000, {2026, 3, 2, 10, 0, 0, 0, 1}};
  FakeLinks links_;
  RecordingPort port_{clock_};
  RelayConfig cfg_;
  MsgTypeTable types_;
  BrokerAuthList auth_;
  std::string dir_;
  std::unique_ptr<AccountRelay> relay_;
  TestClient c1_, c2_;
  std::map<TestClient*, size_t> taken_;
};

}  // namespace kx::relay::testing
