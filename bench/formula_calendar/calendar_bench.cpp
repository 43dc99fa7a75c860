// Per-bar cost of the calendar computations over a series of daily date numbers. Each figure is
// also given as a ratio to the reference measured in the same run: a loop that only copies the
// date series into a result series (the floor any per-bar function pays).
#include <benchmark/benchmark.h>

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
BENCHMARK(BM_LDay);
BENCHMARK(BM_DateDiff);
BENCHMARK(BM_LSolarTerm);
BENCHMARK(BM_LSolarTermDay);

// Prints each benchmark's time per bar divided by the reference's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) perBar_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double ref = perBar_["BM_Reference_CopySeries"];
    if (ref <= 0) return;
    for (const auto& [name, t] : perBar_)
      std::printf("ratio %-28s %8.2f x reference (copy loop)\n", name.c_str(), t / ref);
  }

 private:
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
