// The relay end to end: each script in conversations/ runs against a real OrderRelay process
// with the real link library, three simulated trade servers over SSL (accounts demo01..demo03
// of the sample configuration, holding the sample books) and simulated clients.
//
//   [cN] send TYPE [TAG=VALUE ...]    a message from client N (c1 when omitted; connects on first use)
//   [cN] expect TYPE [TAG=VALUE ...]  the client's next message that is not a heartbeat or test
//                                     request has this type and these values ("*": any value,
//                                     "-": the tag is absent)
//   [cN] expect-among TYPE [TAG=VALUE ...]  like expect, but the message may come after others,
//                                     which later expects still see (for events whose order
//                                     depends on timing)
//   [cN] expect-within MS TYPE [...]  like expect, waiting up to MS (default 8 s)
//   [cN] expect-closed                the relay ends the connection
//   [cN] close                        the client goes away
//   [cN] expect-none TYPE MS          no message of this type within MS (others are held for
//                                     later expects)
//   server N CONTROL ...              refuse-login CODE TEXT | silent-login | close-login |
//                                     wrong-account | trade-type T | refuse TYPE CODE TEXT |
//                                     silent TYPE | delay MS | down | drop |
//                                     fill REF LOTS | reject REF | exchange-cancel REF
//                                     (REF: the client's 10067 of the order on that server)
//   expect-ledger N COUNT             server N received COUNT order requests, no reference twice
//   expect-server N TYPE [TAG=VALUE ...]  server N received a TYPE with these values
//   expect-server-count N TYPE COUNT  server N received exactly COUNT messages of TYPE
//   expect-links N COUNT              server N holds COUNT connections (within 5 s)
//   expect-log TEXT                   the relay's system log has a line with TEXT (within 5 s;
//                                     TEXT is everything after the one space that follows the verb)
//   sleep MS
// Texts are written in UTF-8 and compared as GBK.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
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
using kx::sim::Received;

std::vector<fs::path> Scripts() {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(KX_ACCOUNT_CONVERSATIONS_DIR))
    if (e.path().extension() == ".conv") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

uint16_t FreePort() {
  platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
  return platform::LocalPort(probe.fd());
}

template <class F>
bool Eventually(F cond, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

std::vector<std::pair<std::string, std::string>> FieldsOf(std::istringstream& words) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string f;
  while (words >> f) {
    auto eq = f.find('=');
    out.emplace_back(f.substr(0, eq), eq == std::string::npos ? "" : platform::Utf8ToGbk(f.substr(eq + 1)));
  }
  return out;
}

class RelayEndToEnd : public ::testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/relaye2eXXXXXX";
    dir_ = mkdtemp(tmpl);
    for (int i = 0; i < 3; ++i) {
      const std::string name = "demo0" + std::to_string(i + 1);
      books_[i] = std::make_unique<kx::sim::SimAccount>(kx::sim::DemoBook(name, i + 1));
      servers_[i] = std::make_unique<kx::sim::TradeServer>();
      books_[i]->Attach(*servers_[i]);
      std::string err;
      ASSERT_TRUE(servers_[i]->Start(&err)) << err;
    }
    relayPort_ = FreePort();
    // The sample configuration (passwords enciphered with the built-in key), on our ports.
    std::ifstream in(std::string(KX_RELAY_SAMPLE_DIR) + "/CTAinfo.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string ini = ss.str(), out, line;
    std::istringstream lines(ini);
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
  }

  void StartRelay() {
    if (pid_ > 0) return;
    const std::string exe = platform::ProgramDir() + "OrderRelay";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execl(exe.c_str(), exe.c_str(), "--headless", "--dir", dir_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  void TearDown() override {
    clients_.clear();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "OrderRelay ended with " << status;
    }
    for (auto& s : servers_)
      if (s) s->Stop();
    // A failure that shows once in many runs is read from what the relay logged.
    if (HasFailure()) DumpLogs();
    fs::remove_all(dir_);
  }

  void DumpLogs() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || ext == ".ini" || ext == ".dat") continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::deque<std::string> tail;
      for (std::string l; std::getline(f, l);) {
        tail.push_back(std::move(l));
        if (tail.size() > 60) tail.pop_front();
      }
      std::printf("--- %s (last %zu lines)\n", e.path().string().c_str(), tail.size());
      for (const std::string& l : tail) std::printf("%s\n", platform::GbkToUtf8(l).c_str());
    }
  }

  kx::sim::TradingClient& Client(const std::string& name) {
    auto& c = clients_[name];
    if (!c) {
      StartRelay();
      c = std::make_unique<kx::sim::TradingClient>();
      bool ok = Eventually([&] { return c->Connect("127.0.0.1", relayPort_, 500); }, 10000);
      EXPECT_TRUE(ok) << "OrderRelay did not listen";
    }
    return *c;
  }

  std::optional<Received> Next(kx::sim::TradingClient& c, const std::string& type, uint32_t ms = 8000) {
    auto& held = held_[&c];
    if (!held.empty()) {
      Received m = held.front();
      held.pop_front();
      return m;
    }
    for (;;) {
      auto m = c.Receive(ms);
      if (!m) return m;
      if (type != "0" && type != "1" && (m->type() == "0" || m->type() == "1")) continue;
      return m;
    }
  }

  // The first message of type matching want, from those held back or arriving within ms; the
  // others are held back for later expects.
  std::optional<Received> Among(kx::sim::TradingClient& c, const std::string& type,
                                const std::vector<std::pair<std::string, std::string>>& want, uint32_t ms = 8000);

  void Control(int n, const std::string& what, std::istringstream& words) {
    kx::sim::TradeServer& s = *servers_[n];
    kx::sim::SimAccount& b = *books_[n];
    std::string a, c, t;
    if (what == "refuse-login") {
      words >> a >> t;
      s.SetLoginAnswer('N', a, platform::Utf8ToGbk(t));
    } else if (what == "silent-login") {
      s.SetLoginSilent(true);
    } else if (what == "close-login") {
      s.SetLoginClose(true);
    } else if (what == "wrong-account") {
      s.SetLoginAccount("someone");
    } else if (what == "trade-type") {
      words >> t;
      kx::sim::SimBook book = b.book();
      book.tradeType = t;
      b.SetBook(book);
      b.Attach(s);
    } else if (what == "refuse") {
      words >> a >> c >> t;
      b.RefuseOn(a, c, platform::Utf8ToGbk(t));
    } else if (what == "silent") {
      words >> a;
      b.SilentOn(a);
    } else if (what == "delay") {
      int ms = 0;
      words >> ms;
      s.SetDelayMs(ms);
    } else if (what == "down") {
      s.Stop();
    } else if (what == "drop") {
      s.DropAll();
    } else if (what == "fill" || what == "reject" || what == "exchange-cancel") {
      int lots = 0;
      words >> a;
      if (what == "fill") words >> lots;
      kx::sim::SimOrder o;
      ASSERT_TRUE(b.orders().FindByRef(a, &o)) << "no order " << a;
      const bool done = what == "fill" ? b.orders().Fill(o.orderNo, lots)
                        : what == "reject" ? b.orders().Reject(o.orderNo)
                                           : b.orders().CancelByExchange(o.orderNo);
      EXPECT_TRUE(done) << what << " " << a;
    } else {
      ADD_FAILURE() << "unknown server control " << what;
    }
  }

  std::string dir_;
  uint16_t relayPort_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<kx::sim::TradeServer> servers_[3];
  std::unique_ptr<kx::sim::SimAccount> books_[3];
  std::map<std::string, std::unique_ptr<kx::sim::TradingClient>> clients_;
  std::map<kx::sim::TradingClient*, std::deque<Received>> held_;
};

bool Matches(const Received& m, const std::vector<std::pair<std::string, std::string>>& want, std::string* why) {
  for (auto& [t, v] : want) {
    bool present = false;
    for (auto& [ft, fv] : m.fields) present = present || ft == t;
    const std::string got = m.Get(t);
    if (v == "-" ? present : v == "*" ? got.empty() : got != v) {
      *why = "tag " + t + ": got \"" + platform::GbkToUtf8(got) + "\" want \"" + platform::GbkToUtf8(v) + "\" in";
      // The whole message, so a rare failure says why without a second run.
      for (auto& [ft, fv] : m.fields) *why += " " + ft + "=" + platform::GbkToUtf8(fv);
      return false;
    }
  }
  return true;
}

std::optional<Received> RelayEndToEnd::Among(kx::sim::TradingClient& c, const std::string& type,
                                             const std::vector<std::pair<std::string, std::string>>& want, uint32_t ms) {
  auto& held = held_[&c];
  std::string why;
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it->type() == type && Matches(*it, want, &why)) {
      Received m = *it;
      held.erase(it);
      return m;
    }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    auto m = c.Receive(50);
    if (!m || m->type() == "0" || m->type() == "1") continue;
    if (m->type() == type && Matches(*m, want, &why)) return m;
    held.push_back(*m);
  }
  return std::nullopt;
}

TEST_P(RelayEndToEnd, ShouldGoAsScripted) {
  std::ifstream in(GetParam());
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string verb, client = "c1";
    words >> verb;
    if (verb.size() == 2 && verb[0] == 'c' && isdigit(static_cast<unsigned char>(verb[1]))) {
      client = verb;
      words >> verb;
    }
    SCOPED_TRACE(GetParam().filename().string() + ":" + std::to_string(lineNo) + " " + line);
    if (verb == "send") {
      std::string type;
      words >> type;
      auto fields = FieldsOf(words);
      std::vector<std::pair<std::string_view, std::string_view>> views(fields.begin(), fields.end());
      auto& c = Client(client);
      ASSERT_TRUE(c.SendFields(type, views, client));
    } else if (verb == "expect" || verb == "expect-within") {
      uint32_t ms = 8000;
      if (verb == "expect-within") words >> ms;
      std::string type;
      words >> type;
      auto want = FieldsOf(words);
      auto m = Next(Client(client), type, ms);
      ASSERT_TRUE(m) << "nothing arrived";
      ASSERT_EQ(m->type(), type);
      std::string why;
      EXPECT_TRUE(Matches(*m, want, &why)) << why;
    } else if (verb == "expect-none") {
      std::string type;
      int ms = 0;
      words >> type >> ms;
      auto& c = Client(client);
      for (const auto& m : held_[&c]) EXPECT_NE(m.type(), type) << "unexpected " << type;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < until) {
        auto m = c.Receive(50);
        if (!m || m->type() == "0" || m->type() == "1") continue;
        EXPECT_NE(m->type(), type) << "unexpected " << type;
        // Held like expect-among does: later expects still see what came meanwhile.
        held_[&c].push_back(*m);
      }
    } else if (verb == "expect-among") {
      std::string type;
      words >> type;
      auto want = FieldsOf(words);
      EXPECT_TRUE(Among(Client(client), type, want)) << "no such " << type << " arrived";
    } else if (verb == "expect-closed") {
      EXPECT_TRUE(Client(client).WaitClosed(8000));
    } else if (verb == "close") {
      Client(client).Close();
    } else if (verb == "server") {
      int n = 0;
      std::string what;
      words >> n >> what;
      Control(n - 1, what, words);
    } else if (verb == "expect-server") {
      int n = 0;
      std::string type;
      words >> n >> type;
      auto want = FieldsOf(words);
      kx::sim::TradeServer& s = *servers_[n - 1];
      bool found = Eventually(
          [&] {
            for (const auto& m : s.Received()) {
              if (m.type != type) continue;
              bool all = true;
              for (auto& [t, v] : want) all = all && m.Field(t) == v;
              if (all) return true;
            }
            return false;
          },
          5000);
      EXPECT_TRUE(found);
    } else if (verb == "expect-server-count") {
      int n = 0;
      size_t count = 0;
      std::string type;
      words >> n >> type >> count;
      size_t got = 0;
      for (const auto& m : servers_[n - 1]->Received()) got += m.type == type;
      EXPECT_EQ(got, count);
    } else if (verb == "expect-ledger") {
      int n = 0;
      size_t count = 0;
      words >> n >> count;
      const auto ledger = books_[n - 1]->orders().Ledger();
      EXPECT_EQ(ledger.size(), count);
      std::set<std::string> refs;
      for (const auto& e : ledger) EXPECT_TRUE(refs.insert(e.ref).second) << "order " << e.ref << " arrived twice";
    } else if (verb == "expect-links") {
      int n = 0, count = 0;
      words >> n >> count;
      EXPECT_TRUE(Eventually([&] { return servers_[n - 1]->Connections() == count; }, 5000))
          << "server " << n << " holds " << servers_[n - 1]->Connections();
    } else if (verb == "expect-log") {
      std::string text;
      std::getline(words, text);
      text = platform::Utf8ToGbk(text.empty() ? text : text.substr(1));
      auto logged = [&] {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir_ + "/CTALog/System", ec)) {
          std::ifstream f(e.path(), std::ios::binary);
          std::stringstream all;
          all << f.rdbuf();
          if (all.str().find(text) != std::string::npos) return true;
        }
        return false;
      };
      EXPECT_TRUE(Eventually(logged, 5000)) << "not logged: " << platform::GbkToUtf8(text);
    } else if (verb == "sleep") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      FAIL() << "unknown verb " << verb;
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, RelayEndToEnd, ::testing::ValuesIn(Scripts()),
                         [](const auto& p) { return p.param.stem().string(); });

}  // namespace
