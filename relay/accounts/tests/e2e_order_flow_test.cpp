// Orders and fills through a real OrderRelay while the trade servers' links are killed under
// it: the relay logs the accounts in again by itself, its polls pick up what changed while a link
// was down, and the simulated servers' ledgers show that no order reached a server twice, that
// every order was answered exactly once (an order whose answer went down with its link is
// settled after the re-login), that every order told as placed is the server's, and that every
// fill a server holds reached the client exactly once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "TradingClient.h"
#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/Socket.h"
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kx::sim::Received;

uint16_t FreePort() {
  platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
  return platform::LocalPort(probe.fd());
}

class OrderFlowUnderLinkKills : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/relayflowXXXXXX";
    dir_ = mkdtemp(tmpl);
    // Servers that push nothing: what happens while a link is down is found by polling.
    const char* types[3] = {"2", "5", "HS"};
    for (int i = 0; i < 3; ++i) {
      kx::sim::SimBook book = kx::sim::DemoBook("demo0" + std::to_string(i + 1), i + 1);
      book.tradeType = types[i];
      books_[i] = std::make_unique<kx::sim::SimAccount>(book);
      servers_[i] = std::make_unique<kx::sim::TradeServer>();
      books_[i]->Attach(*servers_[i]);
      std::string err;
      ASSERT_TRUE(servers_[i]->Start(&err)) << err;
    }
    relayPort_ = FreePort();
    std::ifstream in(std::string(KX_RELAY_SAMPLE_DIR) + "/CTAinfo.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string out, line;
    std::istringstream lines(ss.str());
    int section = -1;
    while (std::getline(lines, line)) {
      if (line.rfind("[CTAACCOUNT0", 0) == 0) section = line[12] - '1';
      else if (line.rfind("[", 0) == 0) section = -1;
      if (line.rfind("Port=", 0) == 0)
        line = "Port=" + std::to_string(section < 0 ? relayPort_ : servers_[section]->port()) + "\r";
      out += line + "\n";
    }
    std::ofstream(dir_ + "/CTAinfo.ini", std::ios::binary) << out;
    fs::copy_file(std::string(KX_RELAY_SAMPLE_DIR) + "/NewMsgTag.dat", dir_ + "/NewMsgTag.dat");
    const std::string exe = platform::ProgramDir() + "OrderRelay";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      FILE* devnull = std::freopen("/dev/null", "w", stdout);
      (void)devnull;
      execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
      up = client_.Connect("127.0.0.1", relayPort_, 500);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << "OrderRelay did not listen";
  }

  void TearDown() override {
    client_.Close();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "OrderRelay ended with " << status;
    }
    for (auto& s : servers_)
      if (s) s->Stop();
    fs::remove_all(dir_);
  }

  // Takes what the relay sends for ms, keeping the order events.
  void Collect(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      auto m = client_.Receive(20);
      if (!m) continue;
      const std::string t = m->type();
      if (t == "11750") answers_[m->Get("10067")].push_back(*m);
      if (t == "11950") fills_[m->Get("10285")].push_back(*m);
      if (t == "A") ++logins_;
    }
  }

  // True when every order was answered and every fill a server holds was told.
  bool Settled(const std::vector<std::string>& sent) {
    for (const std::string& ref : sent)
      if (answers_[ref].empty()) return false;
    for (int i = 0; i < 3; ++i) {
      std::map<std::string, int> told;
      for (const Received& f : fills_["demo0" + std::to_string(i + 1)]) told[f.Get("10051")] += std::atoi(f.Get("10059").c_str());
      for (const auto& o : books_[i]->orders().Orders())
        if (told[o.orderNo] != o.filled) return false;
    }
    return true;
  }

  std::string dir_;
  uint16_t relayPort_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<kx::sim::TradeServer> servers_[3];
  std::unique_ptr<kx::sim::SimAccount> books_[3];
  kx::sim::TradingClient client_;
  std::map<std::string, std::vector<Received>> answers_;  // by 10067
  std::map<std::string, std::vector<Received>> fills_;    // by account
  int logins_ = 0;
};

TEST_F(OrderFlowUnderLinkKills, ShouldLoseAndDoubleNoOrderAndNoFill) {
  ASSERT_TRUE(client_.Send("A", {{"10001", "demo01"}, {"10002", "111111"}, {"10444", "1"}}, "demo01"));
  auto a = client_.WaitFor("A", 10000);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->Get("10901"), "Y");
  client_.Send("12700", {{"10908", "c"}}, "demo01");
  client_.Send("11400", {{"10908", "q"}}, "demo01");
  Collect(800);

  std::vector<std::string> sent, answerLost;
  for (int round = 0; round < 4; ++round) {
    // Another server takes its next order and falls before answering it.
    const int taker = (round + 1) % 3;
    servers_[taker]->DropAfterNext("11700");
    for (int k = 0; k < 6; ++k) {
      const std::string acct = "demo0" + std::to_string(k % 3 + 1);
      const std::string ref = "R" + std::to_string(round) + "x" + std::to_string(k);
      sent.push_back(ref);
      if (k == taker) answerLost.push_back(ref);
      client_.Send("11700", {{"10285", acct}, {"10030", "1"}, {"10035", "cu2606"}, {"10038", "1"}, {"10039", "0"},
                             {"10036", "1"}, {"10057", "2"}, {"10058", "71000"}, {"10067", ref}},
                   "demo01");
      if (k == 3) servers_[round % 3]->DropAll();  // in the middle of the orders
    }
    Collect(150);
    // The exchange fills what is open: one lot now, on every server, links up or not.
    for (auto& b : books_)
      for (const auto& o : b->orders().Orders())
        if (o.Open() > 0 && (o.orderNo.back() - '0' + round) % 2 == 0) b->orders().Fill(o.orderNo, 1);
    // Long enough for the dropped account to be logged in again (about a second after the drop).
    Collect(1600);
  }
  // Everything open is filled; the relay's polls find it once the links are back.
  for (auto& b : books_)
    for (const auto& o : b->orders().Orders())
      if (o.Open() > 0) b->orders().Fill(o.orderNo, o.Open());
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!Settled(sent) && Clock::now() < until) Collect(200);

  EXPECT_EQ(logins_, 0) << "the client is never asked to log in again";
  size_t accepted = 0, refused = 0, unknown = 0;
  for (int i = 0; i < 3; ++i) {
    std::set<std::string> refs;
    for (const auto& e : books_[i]->orders().Ledger()) {
      EXPECT_TRUE(refs.insert(e.ref).second) << "order " << e.ref << " reached server " << i + 1 << " twice";
      EXPECT_TRUE(e.accepted);
    }
  }
  for (const std::string& ref : sent) {
    auto it = answers_.find(ref);
    const size_t n = it == answers_.end() ? 0 : it->second.size();
    EXPECT_EQ(n, 1u) << "order " << ref << " answered " << n << " times";
    if (n == 0) continue;
    kx::sim::SimOrder o;
    bool onServer = false;
    for (auto& b : books_) onServer = onServer || b->orders().FindByRef(ref, &o);
    if (it->second[0].Get("10901") == "Y") {
      ++accepted;
      ASSERT_TRUE(onServer) << "the client was told of order " << ref << " that no server has";
      EXPECT_EQ(it->second[0].Get("10051"), o.orderNo);
    } else {
      ++refused;
      // Told as lost (its fate unknown) only when the server's list did not have it.
      if (it->second[0].Get("10902") == "-2") ++unknown;
      EXPECT_FALSE(onServer) << "order " << ref << " refused to the client but placed: " << it->second[0].Get("10902")
                             << " " << it->second[0].Get("10903");
    }
  }
  // The orders whose answers died with their links were found on their servers after the
  // re-login and told as placed.
  for (const std::string& ref : answerLost) {
    kx::sim::SimOrder o;
    bool onServer = false;
    for (auto& b : books_) onServer = onServer || b->orders().FindByRef(ref, &o);
    ASSERT_TRUE(onServer) << ref;
    ASSERT_EQ(answers_[ref].size(), 1u) << ref;
    EXPECT_EQ(answers_[ref][0].Get("10901"), "Y") << ref;
    EXPECT_EQ(answers_[ref][0].Get("10051"), o.orderNo) << ref;
  }
  EXPECT_GT(accepted, sent.size() / 3);
  EXPECT_GT(refused, 0u) << "some orders were sent while a link was down";
  // Every fill of every order the client knows reached it exactly once.
  EXPECT_TRUE(Settled(sent));
  for (int i = 0; i < 3; ++i) {
    std::map<std::string, std::string> fillNos;  // 10064 -> 10051
    for (const Received& f : fills_["demo0" + std::to_string(i + 1)])
      EXPECT_TRUE(fillNos.emplace(f.Get("10064"), f.Get("10051")).second) << "fill " << f.Get("10064") << " told twice";
    for (const auto& f : books_[i]->orders().Fills()) {
      kx::sim::SimOrder o;
      books_[i]->orders().Find(f.orderNo, &o);
      EXPECT_EQ(fillNos.count(f.fillNo), 1u) << "fill " << f.fillNo << " of " << o.ref << " never reached the client";
    }
  }
  std::printf("orders: %zu accepted, %zu refused (%zu of them lost with a link)\n", accepted, refused, unknown);
}

}  // namespace
