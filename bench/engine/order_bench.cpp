// An order's round trip over loopback against the simulated trade server, through the engine
// against the link alone, both in the same run. Each side is timed from the host's call to the
// moment the host's own code first holds the server's answer (11750):
//
// - link alone: the caller frames and sends 11700 (link->Send) and takes received messages
//   until the 11750 is in its hands: caller -> link -> server -> link receive thread ->
//   eventfd -> caller.
// - engine: the host calls TradeOrder and the span ends inside OnOrderUpdate with status 6 (the
//   update the 11750 makes), on the response thread where the host sees it: host -> order
//   entry -> link -> server -> link receive thread -> eventfd -> response thread (handler, day
//   log lines queued) -> OnOrderUpdate. The host's own hand-over from its callback to another
//   thread of its choice is not the engine's and is not timed.
//
// What an order brings after its answer (the status push, the funds query that an opening
// order's push sends and its answer) is let finish, untimed, before the next order, so each
// span is one order's latency; on the link side the push is taken the same way. One variant
// places orders back to back instead, where that work overlaps the next order.
//
// Per side: p50 and p99 of the spans as counters; at the end the ratio engine / link of both,
// per repetition (--benchmark_repetitions). Goal: at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "WakeEvent.h"
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 300;  // bounded: every order stays in the simulated book

// A fresh server per run: no orders of an earlier run in its book or its order lists.
struct Server {
  kx::sim::TradeServer server;
  kx::sim::SimAccount account{[] {
    kx::sim::SimBook b;
    b.account = "12345678";
    return b;
  }()};
  bool ok = false;
  Server() {
    account.Attach(server);
    std::string err;
    ok = server.Start(&err);
    if (!ok) std::fprintf(stderr, "the simulated server did not start: %s\n", err.c_str());
  }
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void Record(benchmark::State& state, std::vector<double>& us, Clock::time_point t0, Clock::time_point t1) {
  const double s = std::chrono::duration<double>(t1 - t0).count();
  state.SetIterationTime(s);
  us.push_back(s * 1e6);
}

void Report(benchmark::State& state, const std::vector<double>& us) {
  state.counters["p50_us"] = Percentile(us, 0.50);
  state.counters["p99_us"] = Percentile(us, 0.99);
}

const char kLogin[] = "10001=12345678\x01" "10002=pw\x01";

void BM_LinkRoundTrip(benchmark::State& state) {
  Server srv;
  if (!srv.ok) return state.SkipWithError("no server");
  auto link = kx::engine::MakeLibraryLink();
  kx::engine::WakeEvent wake;
  link->SetNotify(wake.Fd());
  link->NewLink();
  link->Init("127.0.0.1", srv.server.port());
  link->Set("12345678", "0004", 30, 1);
  if (link->Login(kLogin) != 0) return state.SkipWithError("login failed");
  while (link->Take() >= 0) {
  }
  // Takes messages until one of the type arrives: false after 10 s without it.
  auto takeUntil = [&](const char* type) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      if (link->Take() < 0) {
        wake.Wait(10);
        continue;
      }
      if (std::strstr(link->Received(), type)) return true;
    }
    return false;
  };
  std::vector<double> us;
  int n = 0;
  for (auto _ : state) {
    const std::string body = "10030=1\x01" "10035=cu2606\x01" "10038=1\x01" "10039=0\x01" "10036=1\x01" "10057=1\x01"
                             "10058=71230.00\x01" "10067=" + std::to_string(++n) + "\x01" "10001=12345678\x01" "10002=pw\x01";
    const auto t0 = Clock::now();
    link->Send(body.c_str(), "11700");
    if (!takeUntil("\x01" "35=11750\x01")) return state.SkipWithError("no order answer");
    Record(state, us, t0, Clock::now());
    if (!takeUntil("\x01" "35=16850\x01")) return state.SkipWithError("no status push");
  }
  Report(state, us);
  link->SetNotify(-1);
  link->DelLink();
}

class WaitingSpi : public CTradeUserSpi {
 public:
  // The waiting host thread is woken only for what it waits for, as the link side's is.
  void OnRspMessage(int type, CTradeMsg*, int) override {
    {
      std::lock_guard<std::mutex> g(m_);
      lastMessage_ = Clock::now();
      if (type != 11250) return;
      ++funds_;
    }
    cv_.notify_all();
  }
  void OnLinkState(int) override {}
  void OnNotify(int) override {}
  void OnEngineEvent(int, void*, int) override {}
  void OnOrderUpdate(KXTD_Order* o) override {
    const auto now = Clock::now();
    {
      std::lock_guard<std::mutex> g(m_);
      if (o->m_nStatus == 6) {  // the update the order answer (11750) makes
        answeredAt_ = now;
        ++answered_;
      } else if (o->m_nStatus == 3) {  // the status push's
        ++pushed_;
      } else {
        return;
      }
    }
    cv_.notify_all();
  }
  // Waits for the n-th answer: when the host's callback saw it, or nothing after 10 s.
  std::optional<Clock::time_point> WaitAnswer(long n) {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, std::chrono::seconds(10), [&] { return answered_ >= n; })) return std::nullopt;
    return answeredAt_;
  }
  // Waits (at most 2 s) for the n-th status push and a funds answer after `funds` of them.
  void WaitSettled(long n, long funds) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(2), [&] { return pushed_ >= n && funds_ > funds; });
  }
  long Funds() {
    std::lock_guard<std::mutex> g(m_);
    return funds_;
  }
  // Waits until no message arrived for `quiet` (the start-up chain's answers are over), at most 10 s.
  void WaitQuiet(std::chrono::milliseconds quiet) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::unique_lock<std::mutex> g(m_);
    while (Clock::now() < end && Clock::now() - lastMessage_ < quiet) {
      g.unlock();
      std::this_thread::sleep_for(quiet / 4);
      g.lock();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  Clock::time_point lastMessage_ = Clock::now();
  Clock::time_point answeredAt_{};
  long answered_ = 0;
  long pushed_ = 0;
  long funds_ = 0;
};

// state.range(0): 1 with the day logs written (the default), 0 with them off ("AUTOLOG=0").
// state.range(1): 1 lets each order's after-work finish before the next, 0 back to back.
void BM_EngineOrderRoundTrip(benchmark::State& state) {
  Server srv;
  if (!srv.ok) return state.SkipWithError("no server");
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kx_order_bench" + std::to_string(state.range(0)) + std::to_string(state.range(1)));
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
  if (!impl->Start()) return state.SkipWithError("the engine did not start");
  impl->SetSpi(&spi);
  KXTD_Login rec{};
  std::snprintf(rec.m_szUserId, sizeof rec.m_szUserId, "12345678");
  std::snprintf(rec.m_szPassword, sizeof rec.m_szPassword, "pw");
  std::snprintf(rec.m_szFuturesType, sizeof rec.m_szFuturesType, "1");
  std::snprintf(rec.m_server.m_szAddress, sizeof rec.m_server.m_szAddress, "127.0.0.1");
  rec.m_server.m_nPort = srv.server.port();
  rec.m_nBalancing = 1;
  if (impl->Login(rec) != 0) return state.SkipWithError("login failed");
  impl->StartResponseThread(nullptr);
  // The start-up chain (contracts, codes, account queries) is over before the first order.
  spi.WaitQuiet(std::chrono::milliseconds(300));
  KXTD_Order o = kx::engine::BlankOrder();
  std::strcpy(o.m_szContract, "cu2606");
  std::strcpy(o.m_szOffset, "0");
  std::strcpy(o.m_szHedge, "1");
  o.m_nVolume = 1;
  o.m_dPrice = 71230;
  const bool settle = state.range(1) != 0;
  std::vector<double> us;
  long n = 0;
  for (auto _ : state) {
    const long funds = spi.Funds();
    const auto t0 = Clock::now();
    impl->Books().TradeOrder(o);
    const auto t1 = spi.WaitAnswer(++n);
    if (!t1) {
      state.SkipWithError("no order answer");
      break;
    }
    Record(state, us, t0, *t1);
    if (settle) spi.WaitSettled(n, funds);
  }
  Report(state, us);
  impl->StopResponseThread();
  impl->Shutdown();
}

BENCHMARK(BM_LinkRoundTrip)->Iterations(kRoundTrips)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineOrderRoundTrip)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(kRoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Prints, after the console output, the ratios engine / link of the p50 and p99 spans of each
// repetition.
class RoundTripReporter : public benchmark::ConsoleReporter {
 public:
  RoundTripReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
      const auto p50 = r.counters.find("p50_us"), p99 = r.counters.find("p99_us");
      if (p50 == r.counters.end() || p99 == r.counters.end()) continue;
      const std::string& args = r.run_name.args;
      const std::string name = r.run_name.function_name + (args.empty() ? "" : "/" + args);
      figures_[name].push_back({p50->second.value, p99->second.value});
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto link = figures_.find("BM_LinkRoundTrip");
    if (link == figures_.end()) return;
    static const std::pair<const char*, const char*> kVariants[] = {
        {"BM_EngineOrderRoundTrip/1/1", "day logs on, one order at a time"},
        {"BM_EngineOrderRoundTrip/0/1", "day logs off, one order at a time"},
        {"BM_EngineOrderRoundTrip/1/0", "day logs on, back to back"},
    };
    std::printf("\nround trip through the engine / the link alone (goal <= 1.50), per repetition:\n");
    for (const auto& [name, what] : kVariants) {
      const auto e = figures_.find(name);
      if (e == figures_.end()) continue;
      std::printf("  %-34s", what);
      for (size_t i = 0; i < e->second.size() && i < link->second.size(); ++i) {
        const Figures& l = link->second[i];
        const Figures& x = e->second[i];
        std::printf("  p50 %.2f p99 %.2f%s", l.p50 > 0 ? x.p50 / l.p50 : 0.0, l.p99 > 0 ? x.p99 / l.p99 : 0.0,
                    i + 1 < e->second.size() ? " |" : "");
      }
      std::printf("\n");
    }
  }

 private:
  struct Figures {
    double p50, p99;
  };
  std::map<std::string, std::vector<Figures>> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RoundTripReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
