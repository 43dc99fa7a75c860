// An order's round trip over loopback against the simulated trade server: the host places it
// through the engine and waits for the update that carries the server's answer (host -> sender
// -> link -> server -> link -> response thread -> OnOrderUpdate), against the link alone
// sending the same request and waiting for the same answer. Wall time per round trip, both
// measured in the same run; the ratio engine / link is printed at the end (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "WakeEvent.h"
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"

namespace {

constexpr int kRoundTrips = 300;  // bounded: every order stays in the simulated book

struct Server {
  kx::sim::TradeServer server;
  kx::sim::SimAccount account{[] {
    kx::sim::SimBook b;
    b.account = "12345678";
    return b;
  }()};
  Server() {
    std::string err;
    if (!server.Start(&err)) std::fprintf(stderr, "the simulated server did not start: %s\n", err.c_str());
    account.Attach(server);
  }
};

Server& TheServer() {
  static Server* s = new Server();
  return *s;
}

const char kLogin[] = "10001=12345678\x01" "10002=pw\x01";

void BM_LinkRoundTrip(benchmark::State& state) {
  auto link = kx::engine::MakeLibraryLink();
  kx::engine::WakeEvent wake;
  link->SetNotify(wake.Fd());
  link->NewLink();
  link->Init("127.0.0.1", TheServer().server.port());
  link->Set("12345678", "0004", 30, 1);
  if (link->Login(kLogin) != 0) {
    state.SkipWithError("login failed");
    return;
  }
  while (link->Take() >= 0) {
  }
  int n = 0;
  for (auto _ : state) {
    std::string body = "10030=1\x01" "10035=cu2606\x01" "10038=1\x01" "10039=0\x01" "10036=1\x01" "10057=1\x01"
                       "10058=71230.00\x01" "10067=" + std::to_string(++n) + "\x01" "10001=12345678\x01" "10002=pw\x01";
    link->Send(body.c_str(), "11700");
    bool answered = false;
    while (!answered) {
      if (link->Take() < 0) {
        wake.Wait(10);
        continue;
      }
      answered = std::strstr(link->Received(), "\x01" "35=11750\x01") != nullptr;
    }
  }
  link->SetNotify(-1);
  link->DelLink();
}

class WaitingSpi : public CTradeUserSpi {
 public:
  void OnRspMessage(int, CTradeMsg*, int) override {}
  void OnLinkState(int) override {}
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order* o) override {
    if (o->m_nStatus != 6) return;  // the update that carries the server's answer
    {
      std::lock_guard<std::mutex> g(m_);
      ++answered_;
    }
    cv_.notify_all();
  }
  void WaitFor(long n) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(10), [&] { return answered_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long answered_ = 0;
};

// state.range(0): 1 with the day logs written (the default), 0 with them off ("AUTOLOG=0").
void BM_EngineOrderRoundTrip(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("kx_order_bench" + std::to_string(state.range(0)));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (state.range(0) == 0) {
    std::FILE* f = std::fopen((dir / "config.ini").c_str(), "w");
    if (f) {
      std::fputs("[GENERALTRADE]\nAUTOLOG=0\n", f);
      std::fclose(f);
    }
  }
  CTradeUserImpl::Settings s;
  s.programDir = dir.string() + "/";
  auto impl = std::make_unique<CTradeUserImpl>(std::move(s));
  WaitingSpi spi;
  if (!impl->Start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  impl->SetSpi(&spi);
  KXTD_Login rec{};
  std::snprintf(rec.m_szUserId, sizeof rec.m_szUserId, "12345678");
  std::snprintf(rec.m_szPassword, sizeof rec.m_szPassword, "pw");
  std::snprintf(rec.m_szFuturesType, sizeof rec.m_szFuturesType, "1");
  std::snprintf(rec.m_server.m_szAddress, sizeof rec.m_server.m_szAddress, "127.0.0.1");
  rec.m_server.m_nPort = TheServer().server.port();
  rec.m_nBalancing = 1;
  if (impl->Login(rec) != 0) {
    state.SkipWithError("login failed");
    return;
  }
  impl->StartResponseThread(nullptr);
  KXTD_Order o = kx::engine::BlankOrder();
  std::strcpy(o.m_szContract, "cu2606");
  std::strcpy(o.m_szOffset, "0");
  std::strcpy(o.m_szHedge, "1");
  o.m_nVolume = 1;
  o.m_dPrice = 71230;
  long n = 0;
  for (auto _ : state) {
    impl->Books().TradeOrder(o);
    spi.WaitFor(++n);
  }
  impl->StopResponseThread();
  impl->Shutdown();
}

BENCHMARK(BM_LinkRoundTrip)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_EngineOrderRoundTrip)->Arg(1)->Arg(0)->Iterations(kRoundTrips)->UseRealTime();

// Prints the real-time ratio of each pair after the console output.
class RoundTripReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto l = times_.find("BM_LinkRoundTrip/iterations:300/real_time");
    if (l == times_.end() || l->second <= 0) return;
    for (const char* logs : {"1", "0"}) {
      const auto e = times_.find(std::string("BM_EngineOrderRoundTrip/") + logs + "/iterations:300/real_time");
      if (e == times_.end()) continue;
      const double ratio = e->second / l->second;
      std::printf("\nround trip through the engine (day logs %s) / the link alone (wall time): %.2f (goal <= 1.50: %s)",
                  logs[0] == '1' ? "on" : "off", ratio, ratio <= 1.5 ? "met" : "NOT MET");
    }
    std::printf("\n");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RoundTripReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
