// An engine that keeps its result buffers between evaluations recomputes only the newest bar
// (first = last = the new bar). Bar by bar that must build the same series as one run over the
// whole range: older bars stay in the re-used buffer, also when it grows and moves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "FormulaHarness.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::Operand;
using formula::testing::Series;

struct Inputs {
  Series x, y, n, c, ints, offset, k, small;
};

// 2,500 bars: past the pool's smallest buffer, so the re-used buffer grows during the run.
Inputs MakeInputs(int bars) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0, 1);
  Inputs in;
  double v = 100;
  for (int i = 0; i < bars; ++i) {
    v += u(rng) - 0.5;
    const bool gap = u(rng) < 0.03;
    in.x.push_back(gap ? formula::kNoValue : static_cast<float>(std::round(v * 4) / 4));
    in.y.push_back(static_cast<float>(v * 0.5 + u(rng)));
    in.n.push_back(static_cast<float>(static_cast<int>(u(rng) * 30) - 1));
    in.c.push_back(u(rng) < 0.05 ? formula::kNoValue : (u(rng) < 0.7 ? 1.0f : 0.0f));
    in.ints.push_back(static_cast<float>(6 * (1 + static_cast<int>(u(rng) * 8))));
    in.offset.push_back(static_cast<float>(static_cast<int>(u(rng) * 4)));
    in.k.push_back(static_cast<float>(1 + static_cast<int>(u(rng) * 3)));
    in.small.push_back(static_cast<float>(u(rng) * 3));
  }
  return in;
}

// Runs each call over the whole range, then bar by bar into one re-used buffer, and compares.
void ExpectStepwiseEqualsWhole(const std::vector<std::pair<std::string, std::vector<Operand>>>& calls, int bars) {
  for (const auto& [name, ops] : calls) {
    SCOPED_TRACE(name);
    FormulaHost whole;
    const std::vector<float> expected = whole.Call(name, 0, bars - 1, ops);
    ASSERT_EQ(expected.size(), static_cast<size_t>(bars));
    FormulaHost stepwise;
    std::vector<float> got;
    for (int t = 0; t < bars; ++t) got = stepwise.Call(name, t, t, ops);
    ASSERT_EQ(got.size(), static_cast<size_t>(bars));
    EXPECT_EQ(stepwise.Memory().BufferCount(), 1) << "one buffer, re-used";
    int bad = 0;
    for (int t = 0; t < bars && bad < 5; ++t) {
      // The same computation from the same bars: equal up to the order sums were formed in.
      const float want = expected[static_cast<size_t>(t)], have = got[static_cast<size_t>(t)];
      if (want == have) continue;
      if (want != formula::kNoValue && have != formula::kNoValue &&
          std::fabs(want - have) <= 1e-4f * std::max(1.0f, std::fabs(want)))
        continue;
      ADD_FAILURE() << "bar " << t << ": whole range " << want << ", bar by bar " << have;
      ++bad;
    }
  }
}

TEST(IncrementalUpdateTest, ShouldBuildTheWholeRangeResultOneBarAtATime) {
  const int bars = 2500;
  const Inputs in = MakeInputs(bars);
  const std::vector<std::pair<std::string, std::vector<Operand>>> calls = {
      {"_$_Mean@20", {in.x, in.n}},           {"_$_HarMean@20", {in.x, in.n}},
      {"_$_GeoMean@20", {in.x, in.n}},        {"_$_Mular@20", {in.small, in.n}},
      {"_$_StDev@20", {in.x, in.n}},          {"_$_Drl@20", {in.x, in.n}},
      {"_$_Skew@20", {in.x, in.n}},           {"_$_Covar@24", {in.x, in.y, in.n}},
      {"_$_Alike@24", {in.x, in.y, in.n}},    {"_$_Rsq@24", {in.x, in.y, in.n}},
      {"_$_Beta@24", {in.x, in.y, in.n}},     {"_$_Intercept@24", {in.x, in.y, in.n}},
      {"_$_SteYX@24", {in.x, in.y, in.n}},    {"_$_FTest@24", {in.x, in.y, in.n}},
      {"_$_ZTest@24", {in.x, in.y, in.n}},    {"_$_Median@20", {in.x, in.n}},
      {"_$_Mode@20", {in.x, in.n}},           {"_$_Large@24", {in.x, in.n, 2}},
      {"_$_Hod@20", {in.x, in.n}},            {"_$_Rank@24", {in.x, in.n, 2}},
      {"_$_FindHigh@28", {in.x, in.offset, in.n, in.k}},
      {"_$_FindLow@28", {in.x, in.offset, in.n, in.k}},
      {"_$_FindHighBars@28", {in.x, in.offset, in.n, in.k}},
      {"_$_FindLowBars@28", {in.x, in.offset, in.n, in.k}},
      {"_$_NewHBars@20", {in.x, in.k}},       {"_$_NewLBars@20", {in.x, in.k}},
      {"_$_TopRange@16", {in.x}},             {"_$_BarsSince@16", {in.c}},
      {"_$_SumBars@20", {in.small, in.n}},    {"_$_Gcd@20", {in.ints, in.n}},
      {"_$_Lcm@20", {in.ints, in.n}},         {"_$_DSum@24", {in.n, in.x, in.c}},
      {"_$_DMax@24", {in.n, in.x, in.c}},     {"_$_DMin@24", {in.n, in.x, in.c}},
      {"_$_DAverage@24", {in.n, in.x, in.c}}, {"_$_DVar@24", {in.n, in.x, in.c}},
      {"_$_DstDev@24", {in.n, in.x, in.c}},   {"_$_Cosh@16", {in.small}},
  };
  ExpectStepwiseEqualsWhole(calls, bars);
}

// One N at every bar and no missing values: the fixed-width path, whose one-bar update starts
// its sums afresh while the whole range slides them through many rebuilds.
TEST(IncrementalUpdateTest, ShouldBuildTheSameResultOneBarAtATimeWithOneWindowLength) {
  const int bars = 2500;
  Inputs in = MakeInputs(bars);
  for (float& v : in.x)
    if (v == formula::kNoValue) v = 100;
  const Series n(bars, 20), longN(bars, 90), all(bars, 1);
  ExpectStepwiseEqualsWhole(
      {
          {"_$_Mean@20", {in.x, n}},         {"_$_StDev@20", {in.x, longN}},      {"_$_Drl@20", {in.x, n}},
          {"_$_ZTest@24", {in.x, in.y, n}},  {"_$_GeoMean@20", {in.x, n}},       {"_$_Mular@20", {in.small, n}},
          {"_$_FTest@24", {in.x, in.y, n}},  {"_$_FTest@24", {in.x, in.y, longN}}, {"_$_DSum@24", {n, in.x, all}},
          {"_$_DstDev@24", {n, in.x, in.c}}, {"_$_DAverage@24", {longN, in.x, all}}, {"_$_DVar@24", {n, in.x, all}},
          {"_$_HarMean@20", {in.x, longN}},  {"_$_Covar@24", {in.x, in.y, n}},    {"_$_SteYX@24", {in.x, in.y, longN}},
      },
      bars);
}

TEST(IncrementalUpdateTest, ShouldLeaveOlderBarsOfARecomputedBufferAlone) {
  // A recomputation of the newest bars only, after the engine rewound the buffer index.
  FormulaHost host;
  Series x{1, 2, 3, 4, 5, 6}, n{2, 2, 2, 2, 2, 2};
  host.Call("_$_Mean@20", 0, 5, {x, n});
  Series changed{1, 2, 3, 4, 50, 60};
  std::vector<float> out = host.Call("_$_Mean@20", 4, 5, {changed, n});
  EXPECT_EQ(out, (std::vector<float>{formula::kNoValue, 1.5f, 2.5f, 3.5f, 27, 55}));
}

}  // namespace
