// One N at every bar of a call takes a fixed-width path of its own, also when values are missing.
// It must give what the general path gives for the same windows: a call whose N differs at its
// first bar takes the general path for every bar, one that starts a bar later the fixed-width one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "FormulaHarness.h"

namespace {

using formula::kNoValue;
using formula::testing::FormulaHost;
using formula::testing::Operand;
using formula::testing::Series;

constexpr int kBars = 1500;

struct Inputs {
  Series x, y, mu, small, ints, all, someHold;
};

// x: a random walk round 1e5 (so the sums must be anchored) with scattered gaps and one run of
// 300 missing bars, longer than every window, so windows without any value occur; y: gaps at
// other bars; mu: near x, so ZTest's answers are not all 0 or 1; small: values round 1 with gaps,
// zeros and negatives, for products; ints: multiples of 6 with gaps and a few values that floor
// to 0.
Inputs MakeInputs() {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(0, 1);
  Inputs in;
  double v = 1e5;
  for (int i = 0; i < kBars; ++i) {
    v += u(rng) - 0.5;
    const bool run = i >= 600 && i < 900;
    in.x.push_back(run || u(rng) < 0.04 ? kNoValue : static_cast<float>(v));
    in.y.push_back(u(rng) < 0.03 ? std::nanf("") : static_cast<float>(v * 0.5 + 10 * u(rng)));
    in.mu.push_back(u(rng) < 0.03 ? kNoValue : static_cast<float>(v + u(rng) - 0.5));
    const double s = u(rng);
    in.small.push_back(s < 0.03 ? kNoValue : s < 0.04 ? 0.0f : s < 0.06 ? -1.1f : static_cast<float>(0.9 + 0.2 * u(rng)));
    const double k = u(rng);
    in.ints.push_back(k < 0.03 ? kNoValue : k < 0.035 ? 0.5f : static_cast<float>(6 * (1 + static_cast<int>(u(rng) * 8))));
    in.all.push_back(1);
    in.someHold.push_back(u(rng) < 0.9 ? 1.0f : 0.0f);
  }
  return in;
}

// N at every bar, but `first` at bar 0 (a different N there sends a call from bar 0 down the
// general path).
Series Lengths(int n, float first) {
  Series s(kBars, static_cast<float>(n));
  s[0] = first;
  return s;
}

bool Close(float want, float have) {
  if (want == have) return true;
  if (want == kNoValue || have == kNoValue) return false;
  return std::fabs(want - have) <= 2e-5 * std::max(1.0f, std::fabs(want));
}

TEST(SteadyPathTest, ShouldGiveTheGeneralPathsResultsOnOneWindowLengthWithGaps) {
  const Inputs in = MakeInputs();
  struct Case {
    const char* name;
    int nAt;  // operand index of N
    std::vector<Operand> ops;
  };
  const Series placeholder;
  const std::vector<Case> cases = {
      {"_$_Mean@20", 1, {in.x, placeholder}},
      {"_$_HarMean@20", 1, {in.x, placeholder}},
      {"_$_GeoMean@20", 1, {in.x, placeholder}},
      {"_$_Mular@20", 1, {in.small, placeholder}},
      {"_$_StDev@20", 1, {in.x, placeholder}},
      {"_$_Drl@20", 1, {in.x, placeholder}},
      {"_$_ZTest@24", 2, {in.x, in.mu, placeholder}},
      {"_$_Covar@24", 2, {in.x, in.y, placeholder}},
      {"_$_Alike@24", 2, {in.x, in.y, placeholder}},
      {"_$_Rsq@24", 2, {in.x, in.y, placeholder}},
      {"_$_Beta@24", 2, {in.x, in.y, placeholder}},
      {"_$_Intercept@24", 2, {in.x, in.y, placeholder}},
      {"_$_SteYX@24", 2, {in.x, in.y, placeholder}},
      {"_$_FTest@24", 2, {in.x, in.y, placeholder}},
      {"_$_DSum@24", 0, {placeholder, in.x, in.all}},
      {"_$_DstDev@24", 0, {placeholder, in.x, in.someHold}},
      {"_$_DAverage@24", 0, {placeholder, in.x, in.all}},
      {"_$_DVar@24", 0, {placeholder, in.x, in.all}},
      {"_$_DMax@24", 0, {placeholder, in.x, in.someHold}},
      {"_$_DMin@24", 0, {placeholder, in.x, in.someHold}},
      {"_$_Gcd@20", 1, {in.ints, placeholder}},
      {"_$_Lcm@20", 1, {in.ints, placeholder}},
  };
  for (const Case& c : cases) {
    int values = 0;
    for (int n : {1, 2, 3, 17, 64, 65, 250}) {
      SCOPED_TRACE(std::string(c.name) + " N=" + std::to_string(n));
      std::vector<Operand> general = c.ops, steady = c.ops;
      general[static_cast<size_t>(c.nAt)] = Lengths(n, static_cast<float>(n + 1));
      steady[static_cast<size_t>(c.nAt)] = Lengths(n, static_cast<float>(n));
      FormulaHost a, b;
      const std::vector<float> want = a.Call(c.name, 0, kBars - 1, general);
      const std::vector<float> have = b.Call(c.name, 1, kBars - 1, steady);
      ASSERT_EQ(want.size(), static_cast<size_t>(kBars));
      ASSERT_EQ(have.size(), static_cast<size_t>(kBars));
      int bad = 0;
      for (int t = 1; t < kBars && bad < 5; ++t) {
        const float w = want[static_cast<size_t>(t)], h = have[static_cast<size_t>(t)];
        values += w != kNoValue;
        if (!Close(w, h)) {
          ADD_FAILURE() << "bar " << t << ": general path " << w << ", fixed width " << h;
          ++bad;
        }
      }
    }
    EXPECT_GT(values, 100) << c.name << " computes (almost) nothing";
  }
}

}  // namespace
