// Window functions over 100,000 bars at windows of 20 and 250, on clean series and on series with
// missing values, with ratios measured in the same run (a ratio above 1 means the library is
// faster):
//   x_numpy        against numpy's vectorised form of the same function, timed by
//                  numpy_reference.py just before ours (CPU time on both sides);
//   x_whole_range  a one-bar update (first = last = the newest bar, into the re-used buffer)
//                  against the run over the whole range: how much an engine saves by
//                  recomputing only its newest bar;
//   x_direct       (where there is one) against recomputing every window from scratch.
// At the end a table gives x_numpy for every function x window x clean/gaps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formula/FormulaContext.h"
#include "formula/FormulaExport.h"
#include "formula/TokenMemory.h"

namespace {

constexpr int kBars = 100000;
constexpr float kMissing = -1e14f;  // the library's own "no value"

// A bar without a value in the gap series: about one in 200, at the same bars as the numpy
// script's (so both time the same masks). Every window of 250 holds one or two.
bool GapAt(int i) { return i % 197 == 11; }

// The operands every function draws from; windows are filled in per run. The *Gap series are the
// same values with the gap bars missing.
struct Data {
  std::vector<float> x, y, c, ints, zero, two, one, w;
  std::vector<float> xGap, intsGap, oneGap;
};
Data g;

void MakeSeries() {
  std::mt19937 rng(5);
  std::normal_distribution<double> step(0, 1);
  std::uniform_int_distribution<int> small(1, 8);
  double v = 100;
  for (int i = 0; i < kBars; ++i) {
    v += step(rng);
    g.x.push_back(static_cast<float>(v));
    g.y.push_back(static_cast<float>(v * 0.5 + step(rng)));
    g.c.push_back(1.0f);
    g.ints.push_back(static_cast<float>(6 * small(rng)));
  }
  g.zero.assign(kBars, 0.0f);
  g.two.assign(kBars, 2.0f);
  g.one.assign(kBars, 1.0f);
  g.w.assign(kBars, 0.0f);
  g.xGap = g.x;
  g.intsGap = g.ints;
  g.oneGap = g.one;
  for (int i = 0; i < kBars; ++i)
    if (GapAt(i)) g.xGap[i] = g.intsGap[i] = g.oneGap[i] = kMissing;
}

// numpy's time for the same function and window; negative when it has no form or cannot run.
double NumpyNsPerBar(const std::string& key, int w, bool gaps) {
  std::string cmd = std::string("/usr/bin/python3 ") + KX_FORMULA_NUMPY_SCRIPT + " " + std::to_string(kBars) + " " +
                    key + " " + std::to_string(w) + (gaps ? " gaps" : "");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char got[64];
  int gw;
  double ns = -1;
  if (std::fscanf(p, "%63s %d %lf", got, &gw, &ns) != 3) ns = -1;
  pclose(p);
  return ns;
}

// CPU time of this thread: numpy's figure is CPU time of its process too, so the ratio does not
// depend on how much other work the machine is doing.
double CpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double BestNs(const std::function<void()>& f, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const double t0 = CpuNs();
    f();
    best = std::min(best, CpuNs() - t0);
  }
  return best;
}

// ---- direct forms: every window from scratch, a fresh array per bar ----
using Direct = double (*)(int t, int w);

double DirectMean(int t, int w) {
  double s = 0;
  for (int i = t - w + 1; i <= t; ++i) s += g.x[i];
  return s / w;
}
double DirectMedian(int t, int w) {
  std::vector<float> v(g.x.begin() + t - w + 1, g.x.begin() + t + 1);
  std::sort(v.begin(), v.end());
  return w % 2 ? v[static_cast<size_t>(w / 2)] : (v[static_cast<size_t>(w / 2 - 1)] + v[static_cast<size_t>(w / 2)]) / 2.0;
}
double DirectHod(int t, int w) {
  std::vector<float> v(g.x.begin() + t - w + 1, g.x.begin() + t + 1);
  std::sort(v.begin(), v.end());
  return 1.0 + static_cast<double>(v.end() - std::upper_bound(v.begin(), v.end(), g.x[t] + 3e-7));
}
double DirectMax(int t, int w) {
  float m = g.x[t - w + 1];
  for (int i = t - w + 2; i <= t; ++i) m = std::max(m, g.x[i]);
  return m;
}

enum Op { X, Y, C, I, W, Zero, Two, One, K2, K1 };

struct Function {
  const char* decorated;
  const char* numpyKey;  // name in numpy_reference.py, or nullptr
  std::vector<Op> ops;
  Direct direct;
};

const std::vector<Function>& Functions() {
  static const std::vector<Function> f = {
      {"_$_Mean@20", "Mean", {X, W}, DirectMean},
      {"_$_HarMean@20", "HarMean", {X, W}, nullptr},
      {"_$_GeoMean@20", "GeoMean", {X, W}, nullptr},
      {"_$_Mular@20", "Mular", {One, W}, nullptr},
      {"_$_StDev@20", "StDev", {X, W}, nullptr},
      {"_$_Drl@20", "Drl", {X, W}, nullptr},
      {"_$_Skew@20", "Skew", {X, W}, nullptr},
      {"_$_Covar@24", "Covar", {X, Y, W}, nullptr},
      {"_$_Alike@24", "Alike", {X, Y, W}, nullptr},
      {"_$_Rsq@24", "Rsq", {X, Y, W}, nullptr},
      {"_$_Beta@24", "Beta", {X, Y, W}, nullptr},
      {"_$_Intercept@24", "Intercept", {X, Y, W}, nullptr},
      {"_$_SteYX@24", "SteYX", {X, Y, W}, nullptr},
      {"_$_FTest@24", "FTest", {X, Y, W}, nullptr},
      {"_$_ZTest@24", "ZTest", {X, Y, W}, nullptr},
      {"_$_Median@20", "Median", {X, W}, DirectMedian},
      {"_$_Mode@20", "Mode", {I, W}, nullptr},
      {"_$_Large@24", "Large", {X, W, K2}, nullptr},
      {"_$_Hod@20", "Hod", {X, W}, DirectHod},
      {"_$_Rank@24", "Rank", {X, W, K1}, nullptr},
      {"_$_FindHigh@28", "FindHigh", {X, Zero, W, Two}, nullptr},
      {"_$_FindLow@28", "FindLow", {X, Zero, W, Two}, nullptr},
      {"_$_FindHighBars@28", "FindHighBars", {X, Zero, W, Two}, nullptr},
      {"_$_FindLowBars@28", "FindLowBars", {X, Zero, W, Two}, nullptr},
      {"_$_NewHBars@20", "NewHBars", {X, W}, nullptr},
      {"_$_NewLBars@20", "NewLBars", {X, W}, nullptr},
      {"_$_Gcd@20", "Gcd", {I, W}, nullptr},
      {"_$_Lcm@20", "Lcm", {I, W}, nullptr},
      {"_$_DSum@24", "DSum", {W, X, C}, nullptr},
      {"_$_DMax@24", "DMax", {W, X, C}, DirectMax},
      {"_$_DMin@24", "DMin", {W, X, C}, nullptr},
      {"_$_DAverage@24", "DAverage", {W, X, C}, nullptr},
      {"_$_DVar@24", "DVar", {W, X, C}, nullptr},
      {"_$_DstDev@24", "DstDev", {W, X, C}, nullptr},
  };
  return f;
}

// gaps: the series the function works on (X, I, One) have their missing bars; the others (the
// second series, conditions, windows) stay whole.
std::vector<KxOperand> Operands(const Function& fn, bool gaps) {
  std::vector<KxOperand> ops;
  for (Op o : fn.ops) {
    KxOperand k{};
    switch (o) {
      case X: k.series = (gaps ? g.xGap : g.x).data(); break;
      case Y: k.series = g.y.data(); break;
      case C: k.series = g.c.data(); break;
      case I: k.series = (gaps ? g.intsGap : g.ints).data(); break;
      case W: k.series = g.w.data(); break;
      case Zero: k.series = g.zero.data(); break;
      case Two: k.series = g.two.data(); break;
      case One: k.series = (gaps ? g.oneGap : g.one).data(); break;
      case K2: k.integer = 2; break;
      case K1: k.integer = 1; break;
    }
    ops.push_back(k);
  }
  return ops;
}

// x_numpy of every run, for the table at the end: [function][window][gaps].
std::map<std::string, std::map<int, std::map<bool, double>>> g_ratio;

void BM_Window(benchmark::State& state, const Function& fn, int w, bool gaps) {
  const KxFormulaExport* e = KxFormulaFind(fn.decorated);
  if (!e) {
    state.SkipWithError("no such export");
    return;
  }
  g.w.assign(kBars, static_cast<float>(w));
  CTokenMemory tm;
  formula::SimpleContext ctx;
  ctx.tokenMemory = &tm;
  const std::vector<KxOperand> ops = Operands(fn, gaps);
  auto run = [&](int first, int last) {
    tm.SetNextIndex(0);
    benchmark::DoNotOptimize(KxFormulaCall(e, &ctx, first, last, ops.data(), static_cast<int>(ops.size())));
  };
  for (auto _ : state) run(0, kBars - 1);
  const double numpyNs = fn.numpyKey ? NumpyNsPerBar(fn.numpyKey, w, gaps) : -1;
  const double wholeNs = BestNs([&] { run(0, kBars - 1); }, 5);
  // The newest bar alone, as an engine does when one bar arrives: many calls, best of several.
  constexpr int kUpdates = 200;
  const double oneNs = BestNs(
                           [&] {
                             for (int i = 0; i < kUpdates; ++i) run(kBars - 1, kBars - 1);
                           },
                           5) /
                       kUpdates;
  state.counters["bars_per_s"] = 1e9 * kBars / wholeNs;
  state.counters["x_whole_range"] = wholeNs / oneNs;
  if (numpyNs > 0) state.counters["x_numpy"] = numpyNs * kBars / wholeNs;
  g_ratio[fn.decorated][w][gaps] = numpyNs > 0 ? numpyNs * kBars / wholeNs : -1;
  if (fn.direct && !gaps) {
    const double directNs = BestNs(
        [&] {
          double sink = 0;
          for (int t = w - 1; t < kBars; ++t) sink += fn.direct(t, w);
          benchmark::DoNotOptimize(sink);
        },
        2);
    state.counters["x_direct"] = directNs / wholeNs;
  }
  tm.Clear();
}

std::string ShortName(const char* decorated) {
  const std::string d = decorated;
  return d.substr(3, d.find('@') - 3);
}

// The table of x_numpy for the functions that ran: one row per function, "-" where numpy has no
// form (or the row was filtered out).
void PrintTable() {
  std::printf("\nSpeed against numpy (x_numpy; above 1: the library is faster)\n");
  std::printf("%-14s %10s %10s %10s %10s\n", "function", "20 clean", "20 gaps", "250 clean", "250 gaps");
  auto cell = [](const std::map<int, std::map<bool, double>>& row, int w, bool gaps) {
    char buf[32] = "-";
    auto rw = row.find(w);
    if (rw != row.end()) {
      auto r = rw->second.find(gaps);
      if (r != rw->second.end() && r->second > 0) std::snprintf(buf, sizeof buf, "%.2f", r->second);
    }
    return std::string(buf);
  };
  for (const Function& f : Functions()) {
    auto row = g_ratio.find(f.decorated);
    if (row == g_ratio.end()) continue;
    std::printf("%-14s %10s %10s %10s %10s\n", ShortName(f.decorated).c_str(), cell(row->second, 20, false).c_str(),
                cell(row->second, 20, true).c_str(), cell(row->second, 250, false).c_str(),
                cell(row->second, 250, true).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  MakeSeries();
  for (const Function& f : Functions())
    for (int w : {20, 250})
      for (bool gaps : {false, true}) {
        const std::string name = ShortName(f.decorated) + "/" + std::to_string(w) + (gaps ? "/gaps" : "/clean");
        benchmark::RegisterBenchmark(name.c_str(), [&f, w, gaps](benchmark::State& s) { BM_Window(s, f, w, gaps); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
      }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
