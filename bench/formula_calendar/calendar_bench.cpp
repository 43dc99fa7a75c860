// Per-bar cost of the calendar computations over a series of daily date numbers, each also
// given as a ratio to references measured in the same run:
//  - a loop that only copies the date series into a result series (the floor of any function);
//  - day differences through the standard library's civil calendar (std::chrono), the natural
//    alternative to DateDiff's own counting;
//  - the lunar day found by searching the lunar table from its first year, against LDay's
//    direct start at the date's own year.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formula/calendar/CalendarFunctions.h"

namespace {

using namespace formula::calendar;

constexpr float kNoValue = -1e14f;

// Every day of 2000..2050 as date numbers with year part year - 2000.
const std::vector<float>& Dates() {
  static const std::vector<float> dates = [] {
    std::vector<float> v;
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int y = 0; y <= 50; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= lengths[m - 1] + (m == 2 && y % 4 == 0); ++d) v.push_back(float(y * 10000 + m * 100 + d));
    return v;
  }();
  return dates;
}

template <typename F>
void RunSeries(benchmark::State& state, F f) {
  const std::vector<float>& in = Dates();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) {
      std::optional<int> r = f(in, i);
      out[i] = r ? float(*r) : kNoValue;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Reference_CopySeries(benchmark::State& s) {
  RunSeries(s, [](const std::vector<float>& v, size_t i) { return std::optional<int>(int(v[i])); });
}
void BM_Reference_ChronoDateDiff(benchmark::State& s) {
  using namespace std::chrono;
  auto civil = [](float v) -> std::optional<sys_days> {
    const int n = int(v);
    const year_month_day d{year{2000 + n / 10000}, month{unsigned(n / 100 % 100)}, day{unsigned(n % 100)}};
    if (!d.ok()) return std::nullopt;
    return sys_days{d};
  };
  RunSeries(s, [&](const std::vector<float>& v, size_t i) -> std::optional<int> {
    auto a = civil(v[0]), b = civil(v[i]);
    if (!a || !b) return std::nullopt;
    return int((*b - *a).count());
  });
}
void BM_Reference_LunarSearchFrom1901(benchmark::State& s) {
  // Day numbers of the dates, counted from 19 February 1901, prepared outside the timing.
  static const std::vector<float> dayNumbers = [] {
    std::vector<float> v;
    for (float d : Dates()) {
      const int n = int(d);
      const std::chrono::year_month_day ymd{std::chrono::year{2000 + n / 10000},
                                            std::chrono::month{unsigned(n / 100 % 100)},
                                            std::chrono::day{unsigned(n % 100)}};
      const auto origin = std::chrono::sys_days{std::chrono::year{1901} / 2 / 19};
      v.push_back(float((std::chrono::sys_days{ymd} - origin).count() + 1));
    }
    return v;
  }();
  RunSeries(s, [](const std::vector<float>&, size_t i) { return LunarDayOfDayNumber(int(dayNumbers[i])); });
}
void BM_LDay(benchmark::State& s) {
  RunSeries(s, [](const std::vector<float>& v, size_t i) { return LunarDay(v[i]); });
}
void BM_DateDiff(benchmark::State& s) {
  RunSeries(s, [](const std::vector<float>& v, size_t i) { return DateDiffDays(v[0], v[i]); });
}
void BM_LSolarTerm(benchmark::State& s) {
  RunSeries(s, [](const std::vector<float>& v, size_t i) { return SolarTermOn(v[i] + 1000000.0f); });
}
void BM_LSolarTermDay(benchmark::State& s) {
  RunSeries(s, [](const std::vector<float>& v, size_t i) { return SolarTermDistance(v[i]); });
}

BENCHMARK(BM_Reference_CopySeries);
BENCHMARK(BM_Reference_ChronoDateDiff);
BENCHMARK(BM_Reference_LunarSearchFrom1901);
BENCHMARK(BM_LDay);
BENCHMARK(BM_DateDiff);
BENCHMARK(BM_LSolarTerm);
BENCHMARK(BM_LSolarTermDay);

// Prints each benchmark's CPU time divided by its references' (CPU time, as the machine is shared).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) perBar_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("BM_LDay", "BM_Reference_CopySeries");
    Ratio("BM_DateDiff", "BM_Reference_CopySeries");
    Ratio("BM_LSolarTerm", "BM_Reference_CopySeries");
    Ratio("BM_LSolarTermDay", "BM_Reference_CopySeries");
    Ratio("BM_DateDiff", "BM_Reference_ChronoDateDiff");
    Ratio("BM_LDay", "BM_Reference_LunarSearchFrom1901");
  }

 private:
  void Ratio(const std::string& name, const std::string& reference) {
    const double t = perBar_[name], ref = perBar_[reference];
    if (t > 0 && ref > 0) std::printf("ratio %-18s / %-34s %8.2f\n", name.c_str(), reference.c_str(), t / ref);
  }

  std::map<std::string, double> perBar_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
