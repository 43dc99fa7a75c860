// An order's round trip over loopback against the simulated trade server, through the engine
// against the link alone. Both sides run in the same benchmark, taking turns, each against its
// own simulated server, so a machine shared with other work loads both alike. Each side is timed
// from the host's call to the moment the host's own code first holds the server's answer (11750):
//
// - link alone: the caller frames and sends 11700 (link->Send) and takes received messages
//   until the 11750 is in its hands: caller -> link -> server -> link receive thread ->
//   eventfd -> caller.
// - engine: the host calls TradeOrder and the span ends inside OnOrderUpdate with status 6 (the
//   update the 11750 makes), on the response thread where the host sees it: host -> order
//   entry -> link -> server -> link receive thread -> eventfd -> response thread (handler, day
//   log lines queued) -> OnOrderUpdate. The host's own hand-over from its callback to another
//   thread of its choice is not the engine's and is not timed; its callbacks wake its waiting
//   thread only for what it waits for.
//
// "One order at a time": what an order brings after its answer (the status push, the funds
// query an opening order's push sends, and the funds answer) is let finish, untimed, before the
// next round trip; the link side takes the push the same way. "Back to back": blocks of 20
// orders, each placed as soon as the previous answer is seen, so that after-work overlaps the
// next order; the link side sends its 20 the same way. The sides' turns are 2 ms apart, so
// neither side's leftover work (the engine's day-log writer runs 1 ms after a burst) is timed
// on the other.
//
// Counters: p50 and p99 of each side's spans (link_* for the link alone), their ratios
// engine / link, and the context switches of the process per order during each side's turns
// (its after-work included); the lines after the console output give the ratios per repetition
// (--benchmark_repetitions). Goal: at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

constexpr int kRoundTrips = 300;  // per side; bounded: every order stays in the simulated book
constexpr int kBackToBack = 20;   // orders per block when placed back to back
// Untimed pause between the two sides' turns: the engine's log writer (which writes a burst's
// lines 1 ms after it) and each side's threads are done before the other side is timed.
constexpr auto kGap = std::chrono::milliseconds(2);

double Micros(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// Context switches of every thread of the process so far: the thread wake-ups a side's turn
// costs (its server's threads included, as the other side's are in its own turns).
long ContextSwitches() {
  long n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        if (in >> value) n += value;
      }
    }
  }
  return n;
}

// A fresh server per side and run: no orders of an earlier run in its book or its order lists.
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

// The reference: the link alone, driven by the caller's thread.
class LinkSide {
 public:
  LinkSide() {
    if (!srv_.ok) return;
    link_->SetNotify(wake_.Fd());
    link_->NewLink();
    link_->Init("127.0.0.1", srv_.server.port());
    link_->Set("12345678", "0004", 30, 1);
    ready_ = link_->Login("10001=12345678\x01" "10002=pw\x01") == 0;
    while (ready_ && link_->Take() >= 0) {
    }
  }
  ~LinkSide() {
    link_->SetNotify(-1);
    link_->DelLink();
  }
  bool Ready() const { return ready_; }
  // One order: the span to its answer in µs (nullopt without an answer); its push is taken after.
  std::optional<double> RoundTrip() {
    const std::string body = "10030=1\x01" "10035=cu2606\x01" "10038=1\x01" "10039=0\x01" "10036=1\x01"
                             "10057=1\x01" "10058=71230.00\x01" "10067=" + std::to_string(++n_) + "\x01"
                             "10001=12345678\x01" "10002=pw\x01";
    const auto t0 = Clock::now();
    link_->Send(body.c_str(), "11700");
    if (!TakeUntil("\x01" "35=11750\x01")) return std::nullopt;
    const double us = Micros(t0, Clock::now());
    ++pushesDue_;
    return us;
  }
  // Takes the status pushes still due (untimed).
  bool TakePushes() {
    for (; pushesDue_ > 0; --pushesDue_)
      if (!TakeUntil("\x01" "35=16850\x01")) return false;
    return true;
  }

 private:
  // Takes messages until one of the type arrives (pushes seen on the way count as taken):
  // false after 10 s without it.
  bool TakeUntil(const char* type) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      if (link_->Take() < 0) {
        wake_.Wait(10);
        continue;
      }
      if (std::strstr(link_->Received(), type)) return true;
      if (pushesDue_ > 0 && std::strstr(link_->Received(), "\x01" "35=16850\x01")) --pushesDue_;
    }
    return false;
  }

  Server srv_;
  std::unique_ptr<kx::engine::LinkPort> link_ = kx::engine::MakeLibraryLink();
  kx::engine::WakeEvent wake_;
  bool ready_ = false;
  int n_ = 0;
  int pushesDue_ = 0;
};

class WaitingSpi : public CTradeUserSpi {
 public:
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
  // Waits (at most 2 s) for the n-th status push and `funds` funds answers in all.
  void WaitSettled(long n, long funds) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::seconds(2), [&] { return pushed_ >= n && funds_ >= funds; });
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

// The engine on its response thread, with the day logs on or off ("AUTOLOG=0").
class EngineSide {
 public:
  explicit EngineSide(bool logs) {
    if (!srv_.ok) return;
    const auto dir = std::filesystem::temp_directory_path() / (std::string("kx_order_bench") + (logs ? "1" : "0"));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!logs) {
      std::FILE* f = std::fopen((dir / "config.ini").c_str(), "w");
      if (f) {
        std::fputs("[GENERALTRADE]\nAUTOLOG=0\n", f);
        std::fclose(f);
      }
    }
    CTradeUserImpl::Settings s;
    s.programDir = dir.string() + "/";
    impl_ = std::make_unique<CTradeUserImpl>(std::move(s));
    if (!impl_->Start()) return;
    impl_->SetSpi(&spi_);
    KXTD_Login rec{};
    std::snprintf(rec.m_szUserId, sizeof rec.m_szUserId, "12345678");
    std::snprintf(rec.m_szPassword, sizeof rec.m_szPassword, "pw");
    std::snprintf(rec.m_szFuturesType, sizeof rec.m_szFuturesType, "1");
    std::snprintf(rec.m_server.m_szAddress, sizeof rec.m_server.m_szAddress, "127.0.0.1");
    rec.m_server.m_nPort = srv_.server.port();
    rec.m_nBalancing = 1;
    if (impl_->Login(rec) != 0) return;
    impl_->StartResponseThread(nullptr);
    // The start-up chain (contracts, codes, account queries) is over before the first order.
    spi_.WaitQuiet(std::chrono::milliseconds(300));
    order_ = kx::engine::BlankOrder();
    std::strcpy(order_.m_szContract, "cu2606");
    std::strcpy(order_.m_szOffset, "0");
    std::strcpy(order_.m_szHedge, "1");
    order_.m_nVolume = 1;
    order_.m_dPrice = 71230;
    ready_ = true;
  }
  ~EngineSide() {
    if (!impl_) return;
    impl_->StopResponseThread();
    impl_->Shutdown();
  }
  bool Ready() const { return ready_; }
  // One order: the span to its answer in µs, or nullopt without an answer.
  std::optional<double> RoundTrip() {
    if (n_ == settled_) fundsBefore_ = spi_.Funds();
    const auto t0 = Clock::now();
    impl_->Books().TradeOrder(order_);
    const auto t1 = spi_.WaitAnswer(++n_);
    if (!t1) return std::nullopt;
    return Micros(t0, *t1);
  }
  // Lets the after-work of the orders so far finish: their pushes and one funds answer each.
  void Settle() {
    spi_.WaitSettled(n_, fundsBefore_ + (n_ - settled_));
    settled_ = n_;
  }

 private:
  Server srv_;
  WaitingSpi spi_;
  std::unique_ptr<CTradeUserImpl> impl_;
  KXTD_Order order_{};
  bool ready_ = false;
  long n_ = 0;
  long settled_ = 0;
  long fundsBefore_ = 0;
};

// state.range(0): 1 with the day logs written (the default), 0 with them off.
// state.range(1): 1 one order at a time, 0 back to back in blocks.
void BM_OrderRoundTrip(benchmark::State& state) {
  const bool settle = state.range(1) != 0;
  const int block = settle ? 1 : kBackToBack;
  LinkSide link;
  EngineSide engine(state.range(0) != 0);
  if (!link.Ready() || !engine.Ready()) return state.SkipWithError("set-up failed");
  std::vector<double> l, e;
  long linkSwitches = 0, engineSwitches = 0;
  for (auto _ : state) {
    long before = ContextSwitches();
    for (int i = 0; i < block; ++i) {
      const auto us = link.RoundTrip();
      if (!us) return state.SkipWithError("the link alone got no answer");
      l.push_back(*us);
    }
    if (!link.TakePushes()) return state.SkipWithError("the link alone got no push");
    linkSwitches += ContextSwitches() - before;
    std::this_thread::sleep_for(kGap);
    before = ContextSwitches();
    double total = 0;
    for (int i = 0; i < block; ++i) {
      const auto us = engine.RoundTrip();
      if (!us) return state.SkipWithError("the engine got no answer");
      e.push_back(*us);
      total += *us;
    }
    engine.Settle();
    engineSwitches += ContextSwitches() - before;
    std::this_thread::sleep_for(kGap);
    state.SetIterationTime(total / 1e6 / block);
  }
  const double lp50 = Percentile(l, 0.50), lp99 = Percentile(l, 0.99);
  const double p50 = Percentile(e, 0.50), p99 = Percentile(e, 0.99);
  state.counters["link_p50_us"] = lp50;
  state.counters["link_p99_us"] = lp99;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["ratio_p50"] = lp50 > 0 ? p50 / lp50 : 0;
  state.counters["ratio_p99"] = lp99 > 0 ? p99 / lp99 : 0;
  // Thread wake-ups per order, its after-work included (the push; for the engine also the
  // funds query and its answer).
  state.counters["link_switches"] = l.empty() ? 0 : static_cast<double>(linkSwitches) / static_cast<double>(l.size());
  state.counters["switches"] = e.empty() ? 0 : static_cast<double>(engineSwitches) / static_cast<double>(e.size());
}

BENCHMARK(BM_OrderRoundTrip)
    ->ArgNames({"logs", "one_at_a_time"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(kRoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrderRoundTrip)
    ->ArgNames({"logs", "one_at_a_time"})
    ->Args({1, 0})
    ->Iterations(kRoundTrips / kBackToBack)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Prints, after the console output, the ratios engine / link of each repetition.
class RoundTripReporter : public benchmark::ConsoleReporter {
 public:
  RoundTripReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
      const auto p50 = r.counters.find("ratio_p50"), p99 = r.counters.find("ratio_p99");
      if (p50 == r.counters.end() || p99 == r.counters.end()) continue;
      ratios_[r.run_name.args].push_back({p50->second.value, p99->second.value});
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    static const std::pair<const char*, const char*> kVariants[] = {
        {"logs:1/one_at_a_time:1", "day logs on, one order at a time"},
        {"logs:0/one_at_a_time:1", "day logs off, one order at a time"},
        {"logs:1/one_at_a_time:0", "day logs on, back to back"},
    };
    std::printf("\nround trip through the engine / the link alone (goal <= 1.50), per repetition:\n");
    for (const auto& [args, what] : kVariants) {
      const auto it = ratios_.find(args);
      if (it == ratios_.end()) continue;
      std::printf("  %-34s", what);
      for (const auto& [p50, p99] : it->second) std::printf("  p50 %.2f p99 %.2f", p50, p99);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::vector<std::pair<double, double>>> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RoundTripReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
