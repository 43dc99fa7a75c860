// Console output plus, at the end, the speed of each measured case against its reference
// from the same run (reference CPU time / our CPU time, CPU time because the machine may be
// shared: above 1 means faster than the reference).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kx::bench {

struct RatioPair {
  std::string ours;
  std::string reference;
  double goal;  // 0 when there is no goal, only a figure
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %-36s %8s %6s\n", "case", "reference", "ratio", "goal");
    for (const RatioPair& p : pairs_) {
      auto a = times_.find(p.ours), b = times_.find(p.reference);
      if (a == times_.end() || b == times_.end() || a->second <= 0) continue;
      const double ratio = b->second / a->second;
      std::printf("%-44s %-36s %8.2f %6s %s\n", p.ours.c_str(), p.reference.c_str(), ratio,
                  p.goal > 0 ? std::to_string(p.goal).substr(0, 4).c_str() : "-",
                  p.goal > 0 ? (ratio >= p.goal ? "met" : "NOT MET") : "");
    }
  }

 private:
  std::vector<RatioPair> pairs_;
  std::map<std::string, double> times_;
};

inline int RunWithRatios(int argc, char** argv, std::vector<RatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kx::bench
