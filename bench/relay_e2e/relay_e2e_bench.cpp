// The relay end to end, against the same work done without it, in one run:
//  - round trip of a funds query and of an order: client -> relay -> simulated trade server ->
//    relay -> client, against a caller that talks to the same server directly through the same
//    link library (loaded by name, woken by its notification); p50 and p99 of each, and ratios;
//  - orders per second through the relay with three accounts (client waits for every answer);
//  - resident memory of an OrderRelay process with ten accounts logged in and ten clients.
// Latencies are wall-clock samples; the machine may be shared, so read ratios, not absolutes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <tuple>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TradingClient.h"
#include "platform/Clock.h"
#include "platform/Library.h"
#include "platform/Socket.h"
#include "platform/WakeSignal.h"
#include "relay/OrderRelayCore.h"
#include "relay/accounts/AccountRelay.h"
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"

namespace {

using Clock = std::chrono::steady_clock;
std::map<std::string, std::vector<double>> g_samples;  // microseconds per case

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::string TempDir() {
  char tmpl[] = "/tmp/relaybenchXXXXXX";
  return std::string(mkdtemp(tmpl)) + "/";
}

// The sample accounts' ciphered passwords ("111111" ..) with the built-in key.
const char* kCipher[3] = {"5abedc3e5eb8dd", "3c5bbec0c3c2c0", "a7ef107397fd05"};

struct Servers {
  std::vector<std::unique_ptr<kx::sim::SimAccount>> books;
  std::vector<std::unique_ptr<kx::sim::TradeServer>> servers;
  explicit Servers(int n) {
    for (int i = 0; i < n; ++i) {
      books.push_back(std::make_unique<kx::sim::SimAccount>(kx::sim::DemoBook("demo0" + std::to_string(i % 3 + 1), i + 1)));
      servers.push_back(std::make_unique<kx::sim::TradeServer>());
      books.back()->Attach(*servers.back());
      servers.back()->Start();
    }
  }
};

// A relay in this process over the given servers, one account per server.
struct InProcessRelay {
  std::string dir = TempDir();
  kx::relay::RelayConfig cfg;
  kx::relay::MsgTypeTable types;
  kx::relay::BrokerAuthList auth;
  kx::relay::TLinkBinding binding;
  std::unique_ptr<kx::relay::OrderRelayCore> core;
  std::unique_ptr<kx::relay::AccountRelay> accounts;
  kx::sim::TradingClient client;

  explicit InProcessRelay(Servers& s) {
    for (size_t i = 0; i < s.servers.size(); ++i) {
      kx::relay::AccountConfig a;
      a.account = "demo0" + std::to_string(i + 1);
      a.password = std::string(6, static_cast<char>('1' + i));
      a.address = "127.0.0.1";
      a.port = s.servers[i]->port();
      a.futuresType = 8001;
      a.broker = "0001";
      cfg.accounts.push_back(a);
      s.books[i]->SetBook(kx::sim::DemoBook(a.account, static_cast<int>(i + 1)));
      s.books[i]->Attach(*s.servers[i]);
    }
    std::string err;
    if (!binding.Load(platform::ProgramDir(), &err)) std::fprintf(stderr, "%s\n", err.c_str());
    kx::relay::RelayOptions o;
    o.programDir = dir;
    o.bindAddress = "127.0.0.1";
    o.port = 0;
    core = std::make_unique<kx::relay::OrderRelayCore>(o);
    accounts = std::make_unique<kx::relay::AccountRelay>(binding.api(), core->context(), platform::SystemClock::Instance(),
                                                         cfg, types, auth, dir);
    accounts->Start();
    core->Start(accounts.get());
    client.Connect("127.0.0.1", core->port());
    client.Send("A", {{"10001", "demo01"}, {"10002", "111111"}, {"10444", "1"}}, "demo01");
    client.WaitFor("A", 20000);
    client.Send("12700", {{"10908", "c"}}, "demo01");
    auto h = client.WaitFor("12750", 5000);
    for (int i = 0, n = h ? std::atoi(h->Get("10029").c_str()) : 0; i < n; ++i) client.WaitFor("12750", 5000);
  }
  ~InProcessRelay() {
    client.Close();
    core->Stop();
    accounts->Stop();
    std::filesystem::remove_all(dir);
  }
};

// The same server reached directly through the link library.
struct DirectLink {
  kx::relay::TLinkBinding binding;
  void* link = nullptr;
  int wake = platform::NewWakeSignal();
  char buf[4096];
  explicit DirectLink(uint16_t port) {
    std::string err;
    binding.Load(platform::ProgramDir(), &err);
    const kx::relay::LinkApi& a = binding.api();
    link = a.newLink(true);
    a.set(link, "demo01", "0004", 30, 1);
    a.init(link, "127.0.0.1", port);
    if (a.setNotify) a.setNotify(link, wake);
    a.login(link, "10001=demo01\x01" "10002=111111\x01");
    while (a.recvBuff(link, buf) > 0) {}
  }
  ~DirectLink() {
    binding.api().delLink(link);
    platform::CloseWakeSignal(wake);
  }
  // Sends one request and waits for `answers` messages of the answer type.
  void RoundTrip(const char* type, const char* body, const char* answer, int answers) {
    const kx::relay::LinkApi& a = binding.api();
    a.send(link, body, type);
    int got = 0;
    while (got < answers) {
      int n = a.recvBuff(link, buf);
      if (n <= 0) {
        platform::WaitWake(wake, 1);
        continue;
      }
      if (std::strstr(buf, answer)) ++got;
    }
  }
};

void BM_FundsDirect(benchmark::State& st) {
  Servers s(1);
  DirectLink d(s.servers[0]->port());
  auto& v = g_samples["funds direct"];
  for (auto _ : st) {
    auto t0 = Clock::now();
    d.RoundTrip("11200", "10908=1\x01" "10001=demo01\x01", "\x01" "35=11250\x01", 1);
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
}

void BM_FundsThroughRelay(benchmark::State& st) {
  Servers s(1);
  InProcessRelay r(s);
  auto& v = g_samples["funds relay"];
  int q = 0;
  for (auto _ : st) {
    const std::string id = std::to_string(++q);
    auto t0 = Clock::now();
    r.client.Send("11200", {{"10908", id}}, "demo01");
    r.client.WaitFor("11250", 5000);
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
}

void BM_OrderDirect(benchmark::State& st) {
  Servers s(1);
  DirectLink d(s.servers[0]->port());
  auto& v = g_samples["order direct"];
  for (auto _ : st) {
    auto t0 = Clock::now();
    d.RoundTrip("11700", "10001=demo01\x01" "10030=1\x01" "10035=cu2606\x01" "10057=1\x01" "10058=71000\x01",
                "\x01" "35=11750\x01", 1);
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
}

void BM_OrderThroughRelay(benchmark::State& st) {
  Servers s(1);
  InProcessRelay r(s);
  auto& v = g_samples["order relay"];
  for (auto _ : st) {
    auto t0 = Clock::now();
    r.client.Send("11700", {{"10285", "demo01"}, {"10030", "1"}, {"10035", "cu2606"}, {"10057", "1"}, {"10058", "71000"}},
                  "demo01");
    r.client.WaitFor("11750", 5000);
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
}

// Orders spread over three accounts, 30 in flight, every answer awaited.
void BM_OrdersPerSecondThreeAccounts(benchmark::State& st) {
  Servers s(3);
  InProcessRelay r(s);
  for (auto& b : s.books) {
    kx::sim::SimBook book = b->book();
    book.pushes = false;
    b->SetBook(book);
  }
  const char* names[3] = {"demo01", "demo02", "demo03"};
  int64_t orders = 0;
  for (auto _ : st) {
    for (int i = 0; i < 30; ++i)
      r.client.Send("11700", {{"10285", names[i % 3]}, {"10030", "1"}, {"10035", "cu2606"}, {"10057", "1"}}, "demo01");
    for (int i = 0; i < 30; ++i) r.client.WaitFor("11750", 5000);
    orders += 30;
  }
  st.SetItemsProcessed(orders);
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// An OrderRelay process with ten accounts logged in and ten client connections.
void BM_RelayMemoryTenAccountsTenClients(benchmark::State& st) {
  Servers s(10);
  const std::string dir = TempDir();
  uint16_t port;
  {
    platform::Socket probe = platform::ListenTcp("127.0.0.1", 0, 1);
    port = platform::LocalPort(probe.fd());
  }
  std::ofstream ini(dir + "CTAinfo.ini");
  ini << "[CTALOCAL]\r\nPort=" << port << "\r\nAccountNum=10\r\nCipher=\r\nCiphersave=1\r\n";
  for (int i = 0; i < 10; ++i)
    ini << "[CTAACCOUNT" << (i < 9 ? "0" : "") << i + 1 << "]\r\nAddress=127.0.0.1\r\nPort=" << s.servers[static_cast<size_t>(i)]->port()
        << "\r\nAccount=demo0" << i % 3 + 1 << "\r\nCipher=" << kCipher[i % 3] << "\r\nBroker=0001\r\nFuturestype=8001\r\n";
  ini.close();
  const std::string exe = platform::ProgramDir() + "OrderRelay";
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(exe.c_str(), exe.c_str(), "--dir", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<std::unique_ptr<kx::sim::TradingClient>> clients;
  for (int i = 0; i < 10; ++i) {
    auto c = std::make_unique<kx::sim::TradingClient>();
    for (int k = 0; k < 200 && !c->Connect("127.0.0.1", port, 200); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clients.push_back(std::move(c));
  }
  clients[0]->Send("A", {{"10001", "demo01"}, {"10002", "111111"}, {"10444", "1"}}, "demo01");
  auto a = clients[0]->WaitFor("A", 20000);
  clients[0]->Send("11200", {{"10908", "m"}}, "demo01");
  for (int i = 0; i < 10; ++i) clients[0]->WaitFor("11250", 5000);
  long rss = 0;
  for (auto _ : st) rss = RssKiB(pid);
  st.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
  st.counters["logged_in"] = a && a->Get("10901") == "Y" ? 1 : 0;
  clients.clear();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

// 1,500 round trips: under the 2,000 messages per second and link that the relay lets through,
// so the samples measure the path, not the ceiling (which holds what is over it to the next second).
BENCHMARK(BM_FundsDirect)->Iterations(1500)->UseRealTime();
BENCHMARK(BM_FundsThroughRelay)->Iterations(1500)->UseRealTime();
BENCHMARK(BM_OrderDirect)->Iterations(1500)->UseRealTime();
BENCHMARK(BM_OrderThroughRelay)->Iterations(1500)->UseRealTime();
BENCHMARK(BM_OrdersPerSecondThreeAccounts)->Iterations(100)->UseRealTime();
BENCHMARK(BM_RelayMemoryTenAccountsTenClients)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-8s %12s %12s %12s %8s %6s\n", "case", "direct us", "relay us", "", "ratio", "goal");
  for (const char* what : {"funds", "order"}) {
    const auto& d = g_samples[std::string(what) + " direct"];
    const auto& r = g_samples[std::string(what) + " relay"];
    if (d.empty() || r.empty()) continue;
    for (auto [name, p, goal] : {std::tuple{"p50", 0.50, 2.0}, std::tuple{"p99", 0.99, 3.0}}) {
      const double a = Percentile(d, p), b = Percentile(r, p);
      std::printf("%-5s %-3s %12.1f %12.1f %12s %8.2f %6.1f %s\n", what, name, a, b, "", b / a, goal,
                  b / a <= goal ? "met" : "NOT MET");
    }
  }
  return 0;
}
