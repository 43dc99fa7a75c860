// Behaviour at the edges: documented examples, missing values, bad operands and bar ranges, and
// the places where a mathematically right answer replaces a wrong one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "FormulaHarness.h"
#include "formula/MessageSink.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::kNone;
using formula::testing::Operand;
using formula::testing::Series;
using formula::testing::Text;

// Fed in as inputs to check that every function treats them as missing values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One call checked over bars first..last; expect holds last - first + 1 values, one per bar in
// that range.
struct Case {
  const char* what;
  std::string fn;
  std::vector<Operand> ops;
  int first, last;
  std::vector<float> expect;  // bars first..last
};

// Uses one host for all cases. A kNone expectation must match exactly. Any other value may differ
// by 1e-6 times max(1, |want|), so values below 1 get an absolute tolerance of 1e-6.
void RunCases(const std::vector<Case>& cases) {
  FormulaHost host;
  for (const Case& c : cases) {
    host.Memory().ResetData();  // each case starts from empty buffers, as a new evaluation would
    std::vector<float> got = host.Call(c.fn, c.first, c.last, c.ops);
    // The result covers bars 0..last, so its size is last + 1 whatever first is.
    ASSERT_EQ(got.size(), static_cast<size_t>(c.last + 1)) << c.what;
    for (int t = c.first; t <= c.last; ++t) {
      float want = c.expect[static_cast<size_t>(t - c.first)];
      float have = got[static_cast<size_t>(t)];
      if (want == kNone) EXPECT_EQ(have, kNone) << c.what << " bar " << t;
      else EXPECT_NEAR(have, want, 1e-6 * std::max(1.0f, std::fabs(want))) << c.what << " bar " << t;
    }
  }
}

// Pins the conventions at the edges. For example, in "mean skips a missing value" the 4-bar window
// at bar 3 over {1, 2, kNone, 4} averages the three present values to 7/3, while bars 0..2 lack
// four bars and give kNone. Mode gives kNone without a repeat and breaks ties toward the newest
// bar. Rank with order 2 counts from the lowest, and an unknown order gives kNone. DSum and DMin
// give kNone for a gap in the window, while DMax passes over it.
TEST(FormulaFunctionsTest, ShouldFollowTheDocumentedExamples) {
  RunCases({
      {"mean skips a missing value", "_$_Mean@20", {Series{1, 2, kNone, 4}, Series{4, 4, 4, 4}}, 0, 3,
       {kNone, kNone, kNone, 7.0f / 3}},
      {"median of one bar", "_$_Median@20", {Series{4, 1, 3, 2}, Series{1, 1, 1, 1}}, 0, 3, {4, 1, 3, 2}},
      {"median of an even window", "_$_Median@20", {Series{4, 1, 3, 2}, Series{4, 4, 4, 4}}, 3, 3, {2.5f}},
      {"mode without repeats", "_$_Mode@20", {Series{1, 2, 3}, Series{3, 3, 3}}, 2, 2, {kNone}},
      {"mode tie goes to the newest", "_$_Mode@20", {Series{1, 2, 1, 2}, Series{4, 4, 4, 4}}, 3, 3, {2}},
      {"third largest of two distinct", "_$_Large@24", {Series{5, 5, 4}, Series{3, 3, 3}, 3}, 2, 2, {4}},
      {"poisson of a negative count", "_$_Poisson@24", {-1.0f, 2.0f, 1.0f}, 0, 1, {-1, -1}},
      {"daverage per bar", "_$_DAverage@24", {Series{2, 2, 2, 2}, Series{10, 20, 30, 40}, Series{1, 0, 1, 1}}, 2, 3,
       {20, 35}},
      {"dsum counts a gap in the window", "_$_DSum@24", {Series{3, 3, 3, 3}, Series{1, kNone, 2, 4}, Series{1, 1, 1, 1}},
       2, 3, {kNone, kNone}},
      {"dsum without a gap", "_$_DSum@24", {Series{2, 2, 2, 2}, Series{1, kNone, 2, 4}, Series{1, 1, 1, 1}}, 3, 3, {6}},
      {"dmin counts a gap, dmax passes over it", "_$_DMin@24", {Series{3, 3, 3}, Series{5, kNone, 2}, Series{1, 1, 1}},
       2, 2, {kNone}},
      {"dmax passes over a gap", "_$_DMax@24", {Series{3, 3, 3}, Series{5, kNone, 2}, Series{1, 1, 1}}, 2, 2, {5}},
      {"daverage with a missing selected value", "_$_DAverage@24",
       {Series{2, 2, 2, 2}, Series{10, kNone, 30, 40}, Series{1, 1, 0, 1}}, 1, 3, {kNone, kNone, kNone}},
      {"dvar with a missing selected value", "_$_DVar@24",
       {Series{2, 2, 2, 2}, Series{10, kNone, 30, 40}, Series{1, 1, 0, 1}}, 3, 3, {kNone}},
      {"tma skips a missing bar", "_$_Tma@24", {Series{10, kNone, 10}, 0.5f, 0.5f}, 0, 2, {7.5f, kNone, 8.75f}},
      {"rank from the lowest", "_$_Rank@24", {Series{3, 1, 2}, Series{3, 3, 3}, 2}, 2, 2, {2}},
      {"rank with an unknown order", "_$_Rank@24", {Series{3, 1, 2}, Series{3, 3, 3}, 7}, 2, 2, {kNone}},
      {"hod with N = 0", "_$_Hod@20", {Series{3, 1, 2}, Series{0, 0, 0}}, 0, 2, {1, 1, 1}},
      {"mular from bar 0", "_$_Mular@20", {Series{2, 3, 4}, Series{0, 0, 0}}, 0, 2, {2, 6, 24}},
      {"mular with a gap", "_$_Mular@20", {Series{2, kNone, 4, 5}, Series{2, 2, 2, 2}}, 1, 3, {kNone, kNone, 20}},
      {"topRange", "_$_TopRange@16", {Series{5, 1, 2, 3, 9, 9}}, 0, 5, {1, 1, 2, 3, 5, 1}},
      {"barsSince", "_$_BarsSince@16", {Series{0, kNone, 0, 1, 0, 1}}, 0, 5, {0, 0, 0, 0, 1, 2}},
      {"sumBars", "_$_SumBars@20", {Series{5, 1, 2, 3, 4}, Series{9, 9, 9, 6, 100}}, 1, 4, {0, kNone, 2, kNone}},
      {"newHBars", "_$_NewHBars@20", {Series{9, 5, 7, 1, 3}, Series{1, 1, 1, 2, 3}}, 0, 4, {kNone, kNone, 2, 2, 4}},
      {"even", "_$_Even@16", {Series{1.5f, 2, -1, 0, 3}}, 0, 4, {2, 2, -2, 0, 4}},
      {"fact of non-positive", "_$_Fact@16", {Series{-2, 0, 5}}, 0, 2, {1.0f / 6, 1, 120}},
  });
}

// At p = 1 every trial succeeds, so only k = n has probability 1. With Y = {-1, 0, 1} summing to
// zero and X = 2Y, the slope is still 2. The median of {1, kNone, 3, 5} drops the gap and takes
// the middle of {1, 3, 5}, which is 3.
TEST(FormulaFunctionsTest, ShouldGiveTheMathematicallyRightValueWhereTheOldOneWasWrong) {
  RunCases({
      // p = 1: every trial succeeds, so k < n has probability 0 (not 1).
      {"binomial p = 1, k < n", "_$_BiNomDist@28", {3.0f, 10.0f, 1.0f, 0.0f}, 0, 0, {0}},
      {"binomial p = 1, k = n", "_$_BiNomDist@28", {10.0f, 10.0f, 1.0f, 0.0f}, 0, 0, {1}},
      {"binomial p = 1 cumulative, k < n", "_$_BiNomDist@28", {3.0f, 10.0f, 1.0f, 1.0f}, 0, 0, {0}},
      // Y summing to 0 still has a slope: X = 2Y.
      {"beta with sum of Y zero", "_$_Beta@24", {Series{-2, 0, 2}, Series{-1, 0, 1}, Series{3, 3, 3}}, 2, 2, {2}},
      // Missing values are left out of the ordering, not sorted in as lowest values.
      {"median without the missing", "_$_Median@20", {Series{1, kNone, 3, 5}, Series{4, 4, 4, 4}}, 3, 3, {3}},
      {"hod without the missing", "_$_Rank@24", {Series{kNone, 2, 3}, Series{3, 3, 3}, 2}, 2, 2, {2}},
      {"findLow without the missing", "_$_FindLow@28",
       {Series{kNone, 2, 3}, Series{0, 0, 0}, Series{3, 3, 3}, Series{1, 1, 1}}, 2, 2, {2}},
  });
}

// Each domain error or zero divisor gives kNone rather than NaN or infinity. Examples are
// acosh(0.5), atanh(1), cosh(1000) overflowing float, the harmonic mean of zeros, and an intercept
// with a constant X, which has no X variance. SteYX with bar 0's Y missing leaves only two
// complete pairs, which is too few.
TEST(FormulaFunctionsTest, ShouldGiveNoValueForDomainErrorsAndDivisionsByZero) {
  RunCases({
      {"acosh below 1", "_$_ACosh@16", {Series{0.5f}}, 0, 0, {kNone}},
      {"atanh at 1", "_$_ATanh@16", {Series{1.0f}}, 0, 0, {kNone}},
      {"cosh overflow", "_$_Cosh@16", {Series{1000}}, 0, 0, {kNone}},
      {"gammaln of 0", "_$_GammaLn@16", {Series{0}}, 0, 0, {kNone}},
      {"harmean of zeros", "_$_HarMean@20", {Series{0, 0}, Series{2, 2}}, 1, 1, {kNone}},
      {"intercept of constant X", "_$_Intercept@24", {Series{1, 1, 1}, Series{1, 2, 3}, Series{3, 3, 3}}, 2, 2,
       {kNone}},
      {"steyx of two pairs", "_$_SteYX@24", {Series{1, 2, 3}, Series{kNone, 2, 3}, Series{3, 3, 3}}, 2, 2, {kNone}},
      {"daverage with N = 0", "_$_DAverage@24", {Series{0}, Series{5}, Series{1}}, 0, 0, {kNone}},
      {"dvar with N = 0", "_$_DVar@24", {Series{0}, Series{5}, Series{1}}, 0, 0, {kNone}},
      {"dstdev of one value", "_$_DstDev@24", {Series{1, 1}, Series{5, 6}, Series{1, 1}}, 1, 1, {kNone}},
      {"normdist sigma 0", "_$_NormDist@28", {Series{1}, Series{0}, Series{0}, 1}, 0, 0, {kNone}},
      {"expondist lambda 0", "_$_ExponDist@24", {Series{1}, Series{0}, 1}, 0, 0, {kNone}},
      {"loginv at p 0", "_$_LogInv@24", {Series{0}, Series{0}, Series{1}}, 0, 0, {kNone}},
      {"loginv at p 1", "_$_LogInv@24", {Series{1}, Series{0}, Series{1}}, 0, 0, {kNone}},
      {"lognormdist of 0", "_$_LogNormDist@24", {Series{0}, Series{0}, Series{1}}, 0, 0, {kNone}},
      {"standardize sd 0", "_$_Standardize@24", {Series{1}, Series{0}, 0.0f}, 0, 0, {kNone}},
      {"gcd meets 0", "_$_Gcd@20", {Series{6, 0.5f, 9}, Series{3, 3, 3}}, 2, 2, {kNone}},
      {"lcm overflow", "_$_Lcm@20", {Series{3e38f, 7}, Series{2, 2}}, 1, 1, {kNone}},
      {"skew of a constant", "_$_Skew@20", {Series{2, 2, 2}, Series{3, 3, 3}}, 2, 2, {kNone}},
      {"alike of a constant", "_$_Alike@24", {Series{2, 2, 2}, Series{1, 2, 3}, Series{3, 3, 3}}, 2, 2, {kNone}},
  });
}

// NaN and both infinities count as missing. An N that is NaN, negative or around 1e30 gives kNone
// at every bar, and so does a window longer than the bars so far. In the Hod case, the window of 5
// at bar 4 holds only one valid value, 5, which therefore ranks 1.
TEST(FormulaFunctionsTest, ShouldTreatNaNInfinityAndHostileCountsAsNoValue) {
  RunCases({
      {"NaN and infinity in X", "_$_Mean@20", {Series{kNaN, kInf, -kInf, 4}, Series{1, 1, 1, 4}}, 0, 3,
       {kNone, kNone, kNone, 4}},
      {"NaN, huge and negative N", "_$_Mean@20", {Series{1, 2, 3, 4}, Series{kNaN, 1e30f, -5, -1e30f}}, 0, 3,
       {kNone, kNone, kNone, kNone}},
      {"window longer than the series", "_$_StDev@20", {Series{1, 2, 3}, Series{5, 5, 5}}, 0, 2,
       {kNone, kNone, kNone}},
      {"huge k and length", "_$_FindHigh@28", {Series{1, 2}, Series{0, 0}, Series{1e20f, 2}, Series{1, 3e9f}}, 0, 1,
       {kNone, kNone}},
      {"NaN operand of a one-bar function", "_$_ASinh@16", {Series{kNaN}}, 0, 0, {kNone}},
      {"rank leaves out infinities and NaN", "_$_Hod@20", {Series{kInf, kNaN, kNone, -kInf, 5}, Series{5, 5, 5, 5, 5}},
       4, 4, {1}},
      {"low rank leaves them out too", "_$_Rank@24", {Series{kInf, kNaN, kNone, -kInf, 5}, Series{5, 5, 5, 5, 5}, 2}, 4,
       4, {1}},
      {"NaN scalar", "_$_GammaDist@28", {kNaN, 1.0f, 1.0f, 1.0f}, 0, 0, {kNone}},
      {"NaN in tma's factors", "_$_Tma@24", {Series{1, 2}, kNaN, 0.5f}, 0, 1, {kNone, kNone}},
      {"huge combin", "_$_Combin@20", {Series{1e30f}, Series{5e29f}}, 0, 0, {kNone}},
      {"huge factorial", "_$_Fact@16", {Series{1e13f}}, 0, 0, {kNone}},
      {"huge double factorial", "_$_FactDouble@16", {Series{2e9f}}, 0, 0, {kNone}},
      {"huge bessel order", "_$_BesselJ@20", {Series{1.0f}, Series{3e9f}}, 0, 0, {kNone}},
      {"negative bessel order", "_$_BesselK@20", {Series{1.0f}, Series{-1}}, 0, 0, {kNone}},
  });
}

// Counts beyond 1e10 trials: the incomplete beta behind the binomial ran for minutes on one such
// call (and gave noise); they are refused. The test hangs, rather than fails, if that comes back.
TEST(FormulaFunctionsTest, ShouldRefuseTrialCountsTooLargeToComputeInsteadOfRunningForMinutes) {
  // Trial counts above 1e10 give kNone, even where the outcome is certain. For 1.2e30 trials, n +
  // 1 rounds back to n in float, so a search up to n would not end. The last case sits at the
  // accepted limit: the cumulative probability of at most 5e9 successes in 1e10 trials at p = 1/2
  // is about 0.500004.
  RunCases({
      {"binomial cdf of 1e38 trials", "_$_BiNomDist@28", {1e37f, 1e38f, 0.1f, 1.0f}, 0, 1, {kNone, kNone}},
      {"binomial cdf of 1e24 trials", "_$_BiNomDist@28", {1e23f, 1e24f, 0.1f, 1.0f}, 0, 0, {kNone}},
      {"binomial density of 1e18 trials", "_$_BiNomDist@28", {1e17f, 1e18f, 0.1f, 0.0f}, 0, 0, {kNone}},
      {"critical value over 1e20 trials", "_$_CritBiNom@24", {Series{1e20f}, Series{0.3f}, Series{0.5f}}, 0, 0,
       {kNone}},
      {"negative binomial of 1e18 failures", "_$_NegBiNomDist@24", {Series{1e18f}, Series{1e18f}, Series{0.5f}}, 0,
       0, {kNone}},
      // Certain outcomes need no incomplete beta, but the count is refused all the same: the
      // critical value's search over 0..n never ended once n + 1 rounded back to n.
      {"critical value over 1.2e30 trials at p = 1", "_$_CritBiNom@24", {Series{1.2e30f}, Series{1}, Series{3e-25f}},
       0, 0, {kNone}},
      {"binomial of 1e30 trials at p = 1", "_$_BiNomDist@28", {1e30f, 1e30f, 1.0f, 0.0f}, 0, 0, {kNone}},
      {"binomial of 1e30 trials at p = 0", "_$_BiNomDist@28", {0.0f, 1e30f, 0.0f, 1.0f}, 0, 0, {kNone}},
      {"negative binomial of 1e30 failures at p = 1", "_$_NegBiNomDist@24", {Series{1e30f}, Series{1}, Series{1}}, 0,
       0, {kNone}},
      // The largest accepted count still gives its value.
      {"binomial at 1e10 trials, p = 1/2", "_$_BiNomDist@28", {5e9f, 1e10f, 0.5f, 1.0f}, 0, 0, {0.500004f}},
  });
}

// One N at every bar and no gaps: products multiplied out by blocks (short windows) or summed as
// logarithms (long ones) must still carry the sign of the negative values and the zero.
TEST(FormulaFunctionsTest, ShouldKeepSignsAndZerosInProductsOfOneWindowLength) {
  // 67 bars of 1 with -0.5, -2 and -1.5 at bars 0, 3 and 10, 4 at bar 20 and 0 at bar 66. With
  // 65-bar windows, bar 64 covers 0..64: -0.5 * -2 * -1.5 * 4 = -6. Bar 65 drops the -0.5: 12. Bar
  // 66 takes in the 0: 0. Bar 63 still lacks a full window and gives kNone.
  Series longX(67, 1.0f);
  longX[0] = -0.5f, longX[3] = -2, longX[10] = -1.5f, longX[20] = 4, longX[66] = 0;
  RunCases({
      {"short windows", "_$_Mular@20", {Series{2, -3, 0.5f, 4, 0, 5, 1}, Series(7, 3)}, 0, 6,
       {kNone, kNone, -3, -6, 0, 0, 0}},
      {"windows of 65 bars", "_$_Mular@20", {longX, Series(67, 65)}, 63, 66, {kNone, -6, 12, 0}},
      {"geometric mean of 65 bars", "_$_GeoMean@20", {Series(70, 4.0f), Series(70, 65)}, 64, 69, {4, 4, 4, 4, 4, 4}},
  });
}

TEST(FormulaFunctionsTest, ShouldRespectTheBarRangeAndNullOperands) {
  FormulaHost host;
  Series x{1, 2, 3, 4}, n{1, 1, 1, 1};
  // A first bar below 0 or a last bar before the first writes nothing.
  for (auto [first, last] : {std::pair{-1, 3}, std::pair{3, 2}}) {
    std::vector<float> out = host.Call("_$_Mean@20", first, last, {x, n});
    for (float v : out) EXPECT_EQ(v, kNone) << first << ".." << last;
  }
  // Bars outside first..last keep what the buffer held.
  std::vector<float> part = host.Call("_$_Mean@20", 1, 2, {x, n});
  EXPECT_EQ(part, (std::vector<float>{kNone, 2, 3}));
  // A null series gives no value over the range.
  std::vector<float> none = host.Call("_$_Mean@20", 0, 3, {x, nullptr});
  for (float v : none) EXPECT_EQ(v, kNone);
  // No context or no CTokenMemory: nothing to write into.
  const KxFormulaExport* mean = KxFormulaFind("_$_Mean@20");
  KxOperand ops[2];
  ops[0].series = x.data();
  ops[1].series = n.data();
  // A null context and a context without a CTokenMemory both return null.
  EXPECT_EQ(KxFormulaCall(mean, nullptr, 0, 3, ops, 2), nullptr);
  formula::SimpleContext empty;
  EXPECT_EQ(KxFormulaCall(mean, &empty, 0, 3, ops, 2), nullptr);
}

// 5000001 bars is more than the pool's largest capacity of 4000000 floats. The call must return
// null and report exactly one message through the sink. The old sink is restored before the
// assertion, so a failed assertion cannot leave installed a lambda that refers to the local
// vector.
TEST(FormulaFunctionsTest, ShouldReportAndReturnNullWhenTheBufferCannotBeHad) {
  std::vector<std::string> shown;
  auto old = formula::SetMessageSink([&](const std::string& t, const std::string&, formula::MessageIcon) {
    shown.push_back(t);
  });
  FormulaHost host;
  const KxFormulaExport* e = KxFormulaFind("_$_GammaDist@28");
  KxOperand ops[4];
  for (KxOperand& o : ops) o.scalar = 1.0f;
  EXPECT_EQ(KxFormulaCall(e, host.Context(), 0, 5000000, ops, 4), nullptr);
  formula::SetMessageSink(old);
  ASSERT_EQ(shown.size(), 1u);
}

// The ranking tolerance is 3e-7. b is one float step above a and so shares rank 1 with it. c is
// 1e-6 above a, beyond the tolerance, so a ranks 2 behind c.
TEST(FormulaFunctionsTest, ShouldMatchTheSearchToleranceOnlyWhenRanking) {
  // 0.5 and the next floats above it differ by less than 3e-7: equal when ranking.
  const float a = 0.5f, b = std::nextafter(0.5f, 1.0f), c = 0.5000010f;
  RunCases({
      {"near-equal shares the rank", "_$_Hod@20", {Series{b, a}, Series{2, 2}}, 1, 1, {1}},
      {"beyond the tolerance", "_$_Hod@20", {Series{c, a}, Series{2, 2}}, 1, 1, {2}},
      {"bars to a near-equal value", "_$_FindHighBars@28", {Series{a, b, 0.1f}, Series{0, 0, 0}, Series{3, 3, 3},
       Series{1, 1, 1}}, 2, 2, {1}},
  });
}

// Each value is one of 16 levels, 1e-7 apart, above 0.5, so many values fall within the tolerance
// of each other. About one draw in 16 is kNone. Windows of 40 and 2100 cover both paths. The check
// runs at every 7th bar from the first full window and needs an exact match with the reference
// rank.
TEST(FormulaFunctionsTest, ShouldRankLongWindowsAsShortOnes) {
  // Short windows are counted, long ones searched in a sorted window: both must give the rank a
  // plain count with the tolerance gives, here with values on a coarse grid (many ties), values
  // a hair apart and missing values.
  const int bars = 2600;
  Series x(bars);
  uint32_t seed = 11;
  for (int i = 0; i < bars; ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[static_cast<size_t>(i)] = (seed >> 28) == 0 ? kNone : 0.5f + static_cast<float>((seed >> 24) % 16) * 1e-7f;
  }
  FormulaHost host;
  for (int len : {40, 2100}) {
    for (int order : {1, 2}) {
      std::vector<float> got = host.Call("_$_Rank@24", 0, bars - 1, {x, Series(bars, static_cast<float>(len)), order});
      ASSERT_EQ(got.size(), static_cast<size_t>(bars));
      for (int t = len - 1; t < bars; t += 7) {
        float want = kNone;
        if (x[static_cast<size_t>(t)] != kNone) {
          int beyond = 0;
          for (int i = t - len + 1; i <= t; ++i) {
            // The reference works in double, so adding 3e-7 is not lost to float rounding near
            // 0.5. The rank is 1 plus the number of valid values beyond the tolerance in the
            // order's direction.
            const double v = x[static_cast<size_t>(i)], me = x[static_cast<size_t>(t)];
            if (v != kNone && (order == 1 ? v > me + 3e-7 : v < me - 3e-7)) ++beyond;
          }
          want = static_cast<float>(1 + beyond);
        }
        ASSERT_EQ(got[static_cast<size_t>(t)], want) << "window " << len << " order " << order << " bar " << t;
      }
    }
  }
}

// Values near 1e6 carry quarter-unit noise plus a step of 500 every 1000 bars. The last 50 bars,
// after 200000 bars of sliding, are compared with a two-pass double standard deviation over the
// same 20 bars, within a relative 1e-6.
TEST(FormulaFunctionsTest, ShouldNotDriftOverALongSeries) {
  // Large values with small differences: running sums that never rebuild lose the variance.
  const int bars = 200000;
  Series x(bars), n(bars, 20.0f);
  uint32_t seed = 7;
  for (int i = 0; i < bars; ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[static_cast<size_t>(i)] = 1.0e6f + static_cast<float>(seed >> 24) * 0.25f + (i / 1000) * 500.0f;
  }
  FormulaHost host;
  std::vector<float> sd = host.Call("_$_StDev@20", 0, bars - 1, {x, n});
  ASSERT_EQ(sd.size(), static_cast<size_t>(bars));
  for (int t = bars - 50; t < bars; ++t) {
    double m = 0, s = 0;
    for (int i = t - 19; i <= t; ++i) m += x[static_cast<size_t>(i)];
    m /= 20;
    for (int i = t - 19; i <= t; ++i) s += (x[static_cast<size_t>(i)] - m) * (x[static_cast<size_t>(i)] - m);
    EXPECT_NEAR(sd[static_cast<size_t>(t)], std::sqrt(s / 19), 1e-6 * std::sqrt(s / 19)) << t;
  }
}

// 20 varying bars are followed by 40 bars of 0.1. From bar 39 on, the 20-bar window covers only
// constant X. The standard deviation and the covariance must then be exactly 0, and Skew and
// Alike, which divide by the spread, must give kNone.
TEST(FormulaFunctionsTest, ShouldSeeAConstantWindowAsExactlyFlatWhateverCameBefore) {
  // Varying values, then a long constant stretch: the running sums still carry the earlier values'
  // rounding, yet a flat window must give exactly 0 spread and no value where a spread divides.
  Series x, y, n;
  for (int i = 0; i < 20; ++i) x.push_back(100.0f + static_cast<float>(i * i % 7) * 0.37f), y.push_back(static_cast<float>(i));
  for (int i = 0; i < 40; ++i) x.push_back(0.1f), y.push_back(static_cast<float>(i % 5));
  n.assign(x.size(), 20.0f);
  FormulaHost host;
  const int last = static_cast<int>(x.size()) - 1;
  std::vector<float> sd = host.Call("_$_StDev@20", 0, last, {x, n});
  std::vector<float> sk = host.Call("_$_Skew@20", 0, last, {x, n});
  std::vector<float> al = host.Call("_$_Alike@24", 0, last, {x, y, n});
  std::vector<float> cv = host.Call("_$_Covar@24", 0, last, {x, y, n});
  for (int t = 39; t <= last; ++t) {
    EXPECT_EQ(sd[static_cast<size_t>(t)], 0.0f) << t;
    EXPECT_EQ(sk[static_cast<size_t>(t)], kNone) << t;
    EXPECT_EQ(al[static_cast<size_t>(t)], kNone) << t;
    EXPECT_EQ(cv[static_cast<size_t>(t)], 0.0f) << t;
  }
}

// The file sits in the test framework's temporary directory and is removed after each test.
class FileFunctionsTest : public ::testing::Test {
 protected:
  std::string path = ::testing::TempDir() + "formula_quorin.ini";
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(FileFunctionsTest, ShouldWriteAndReadBackAValue) {
  FormulaHost host;
  // WriteFile gives 1 at each bar on success. The file ends up holding 3.25, the last bar's value,
  // and ReadFile returns that stored value at every bar.
  std::vector<float> w = host.Call("_$_WriteFile@24", 0, 2, {Text{path}, Text{"k"}, Series{1, 2, 3.25f}});
  EXPECT_EQ(w, (std::vector<float>{1, 1, 1}));
  std::vector<float> r = host.Call("_$_ReadFile@20", 0, 2, {Text{path}, Text{"k"}});
  EXPECT_EQ(r, (std::vector<float>{3.25f, 3.25f, 3.25f}));
}

TEST_F(FileFunctionsTest, ShouldGiveNoValueForMissingKeysAndText) {
  // The file holds one section. Only a complete number reads as a value, with surrounding spaces
  // allowed: "num" gives 12.5. Text, the partly numeric "3x" and an absent key all give kNone.
  std::ofstream(path) << "[QUORIN]\nword=abc\ninv=INV\nnum= 12.5 \npartial=3x\n";
  struct R {
    const char* key;
    float expect;
  };
  FormulaHost host;
  for (R c : {R{"missing", kNone}, R{"word", kNone}, R{"inv", kNone}, R{"num", 12.5f}, R{"partial", kNone}}) {
    std::vector<float> r = host.Call("_$_ReadFile@20", 0, 1, {Text{path}, Text{c.key}});
    EXPECT_EQ(r, (std::vector<float>{c.expect, c.expect})) << c.key;
  }
}

// Failure gives 0 at every bar of the range. This happens for an unwritable path, for a null path,
// and for a kNone anywhere in the values, which fails even bar 0, whose value is 1.
TEST_F(FileFunctionsTest, ShouldReportFailureWithZero) {
  FormulaHost host;
  EXPECT_EQ(host.Call("_$_WriteFile@24", 0, 1, {Text{"/nonexistent-dir/x.ini"}, Text{"k"}, Series{1, 2}}),
            (std::vector<float>{0, 0}));
  EXPECT_EQ(host.Call("_$_WriteFile@24", 0, 1, {Text{path}, Text{"k"}, Series{1, kNone}}), (std::vector<float>{0, 0}))
      << "a missing value is not written";
  EXPECT_EQ(host.Call("_$_WriteFile@24", 0, 0, {nullptr, Text{"k"}, Series{1}}), (std::vector<float>{0}));
}

}  // namespace
