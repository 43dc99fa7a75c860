// Window functions in bars per second at windows of 20 and 250 over 100,000 bars, with two
// ratios measured in the same run: against the direct form that recomputes every window from
// scratch with a fresh array per bar ("x_direct"), and against numpy's vectorised forms timed by
// numpy_reference.py ("x_numpy"). A ratio above 1 means the library is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formula/FormulaContext.h"
#include "formula/Functions.h"
#include "formula/TokenMemory.h"

namespace {

constexpr int kBars = 100000;
std::vector<float> g_x, g_y, g_c;

void MakeSeries() {
  std::mt19937 rng(5);
  std::normal_distribution<double> step(0, 1);
  double v = 100;
  for (int i = 0; i < kBars; ++i) {
    v += step(rng);
    g_x.push_back(static_cast<float>(v));
    g_y.push_back(static_cast<float>(v * 0.5 + step(rng)));
    g_c.push_back(1.0f);
  }
}

// numpy's time for the same function and window, measured just before ours so that both see
// the same load on the machine; negative when the script cannot run.
double NumpyNsPerBar(const std::string& name, int w) {
  std::string cmd = std::string("/usr/bin/python3 ") + KX_FORMULA_NUMPY_SCRIPT + " " + std::to_string(kBars) + " " +
                    name + " " + std::to_string(w);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char got[64];
  int gw;
  double ns = -1;
  if (std::fscanf(p, "%63s %d %lf", got, &gw, &ns) != 3) ns = -1;
  pclose(p);
  return ns;
}

double NsPerBar(const std::function<void()>& f, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  return best / kBars;
}

// ---- the direct forms: every window from scratch, a fresh array per bar ----
using Direct = std::function<double(const float* x, const float* y, int t, int w)>;

double DirectMean(const float* x, const float*, int t, int w) {
  double s = 0;
  for (int i = t - w + 1; i <= t; ++i) s += x[i];
  return s / w;
}
double DirectStDev(const float* x, const float*, int t, int w) {
  double s = 0, s2 = 0;
  for (int i = t - w + 1; i <= t; ++i) s += x[i], s2 += static_cast<double>(x[i]) * x[i];
  return std::sqrt((s2 - s * s / w) / (w - 1));
}
double DirectSkew(const float* x, const float*, int t, int w) {
  double m = 0;
  for (int i = t - w + 1; i <= t; ++i) m += x[i];
  m /= w;
  double m2 = 0, m3 = 0;
  for (int i = t - w + 1; i <= t; ++i) m2 += (x[i] - m) * (x[i] - m), m3 += std::pow(x[i] - m, 3);
  double s = std::sqrt(m2 / (w - 1));
  return w / ((w - 1.0) * (w - 2.0)) * m3 / (s * s * s);
}
double DirectAlike(const float* x, const float* y, int t, int w) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = t - w + 1; i <= t; ++i)
    sx += x[i], sy += y[i], sxx += double(x[i]) * x[i], syy += double(y[i]) * y[i], sxy += double(x[i]) * y[i];
  return (sxy - sx * sy / w) / std::sqrt((sxx - sx * sx / w) * (syy - sy * sy / w));
}
double DirectMedian(const float* x, const float*, int t, int w) {
  std::vector<float> v(x + t - w + 1, x + t + 1);
  std::sort(v.begin(), v.end());
  return w % 2 ? v[static_cast<size_t>(w / 2)] : (v[static_cast<size_t>(w / 2 - 1)] + v[static_cast<size_t>(w / 2)]) / 2.0;
}
double DirectHod(const float* x, const float*, int t, int w) {
  std::vector<float> v(x + t - w + 1, x + t + 1);
  std::sort(v.begin(), v.end());
  auto it = std::upper_bound(v.begin(), v.end(), x[t] + 3e-7);
  return 1.0 + static_cast<double>(v.end() - it);
}
double DirectDMax(const float* x, const float*, int t, int w) {
  float m = x[t - w + 1];
  for (int i = t - w + 2; i <= t; ++i) m = std::max(m, x[i]);
  return m;
}
double DirectFindHigh(const float* x, const float*, int t, int w) {
  std::vector<float> v(x + t - w + 1, x + t + 1);
  std::sort(v.begin(), v.end());
  return v[v.size() - 2];
}

struct Family {
  const char* name;
  Direct direct;
  std::function<float*(void*, const float*, const float*, const float*, const float*)> fast;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {"Mean", DirectMean, [](void* c, const float* x, const float*, const float* n, const float*) { return Mean(c, 0, kBars - 1, x, n); }},
      {"StDev", DirectStDev, [](void* c, const float* x, const float*, const float* n, const float*) { return StDev(c, 0, kBars - 1, x, n); }},
      {"Skew", DirectSkew, [](void* c, const float* x, const float*, const float* n, const float*) { return Skew(c, 0, kBars - 1, x, n); }},
      {"Alike", DirectAlike, [](void* c, const float* x, const float* y, const float* n, const float*) { return Alike(c, 0, kBars - 1, x, y, n); }},
      {"Median", DirectMedian, [](void* c, const float* x, const float*, const float* n, const float*) { return Median(c, 0, kBars - 1, x, n); }},
      {"Hod", DirectHod, [](void* c, const float* x, const float*, const float* n, const float*) { return Hod(c, 0, kBars - 1, x, n); }},
      {"DMax", DirectDMax, [](void* c, const float* x, const float*, const float* n, const float* cc) { return DMax(c, 0, kBars - 1, n, x, cc); }},
      {"FindHigh", DirectFindHigh, [](void* c, const float* x, const float*, const float* n, const float*) {
         static std::vector<float> zero(kBars, 0.0f), two(kBars, 2.0f);
         return FindHigh(c, 0, kBars - 1, x, zero.data(), n, two.data());
       }},
  };
  return f;
}

void BM_Window(benchmark::State& state, const Family& fam, int w) {
  CTokenMemory tm;
  formula::SimpleContext ctx;
  ctx.tokenMemory = &tm;
  std::vector<float> n(kBars, static_cast<float>(w));
  auto fast = [&] {
    tm.SetNextIndex(0);
    benchmark::DoNotOptimize(fam.fast(&ctx, g_x.data(), g_y.data(), n.data(), g_c.data()));
  };
  for (auto _ : state) fast();
  const double numpyNs = NumpyNsPerBar(fam.name, w);
  const double fastNs = NsPerBar(fast, 7);
  const double directNs = NsPerBar(
      [&] {
        double sink = 0;
        for (int t = w - 1; t < kBars; ++t) sink += fam.direct(g_x.data(), g_y.data(), t, w);
        benchmark::DoNotOptimize(sink);
      },
      3);
  state.counters["bars_per_s"] = 1e9 / fastNs;
  state.counters["x_direct"] = directNs / fastNs;
  if (numpyNs > 0) state.counters["x_numpy"] = numpyNs / fastNs;
  tm.Clear();
}

}  // namespace

int main(int argc, char** argv) {
  MakeSeries();
  for (const Family& f : Families())
    for (int w : {20, 250})
      benchmark::RegisterBenchmark((std::string(f.name) + "/" + std::to_string(w)).c_str(),
                                   [&f, w](benchmark::State& s) { BM_Window(s, f, w); })
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
