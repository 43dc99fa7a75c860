// Every function resolves by its decorated name, the byte count matches the operand count, and
// the plain exported symbol is the same function.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormulaHarness.h"
#include "platform/Library.h"

namespace {

// The functions and their argument counts after the context, first and last bar.
const std::vector<std::pair<std::string, int>> kExpected = {
    {"ACosh", 1},       {"ASinh", 1},        {"ATanh", 1},        {"Cosh", 1},        {"Even", 1},
    {"Fact", 1},        {"FactDouble", 1},   {"GammaLn", 1},      {"Combin", 2},      {"BesselJ", 2},
    {"BesselY", 2},     {"BesselK", 2},      {"Mean", 2},         {"HarMean", 2},     {"GeoMean", 2},
    {"Mular", 2},       {"StDev", 2},        {"Drl", 2},          {"Skew", 2},        {"Covar", 3},
    {"Alike", 3},       {"Rsq", 3},          {"Beta", 3},         {"Intercept", 3},   {"SteYX", 3},
    {"FTest", 3},       {"ZTest", 3},        {"Standardize", 3},  {"Median", 2},      {"Mode", 2},
    {"Large", 3},       {"Hod", 2},          {"Rank", 3},         {"FindHigh", 4},    {"FindLow", 4},
    {"FindHighBars", 4}, {"FindLowBars", 4}, {"NewHBars", 2},     {"NewLBars", 2},    {"TopRange", 1},
    {"BarsSince", 1},   {"SumBars", 2},      {"Tma", 3},          {"Gcd", 2},         {"Lcm", 2},
    {"DSum", 3},        {"DMax", 3},         {"DMin", 3},         {"DAverage", 3},    {"DVar", 3},
    {"DstDev", 3},      {"NormDist", 4},     {"LogNormDist", 3},  {"LogInv", 3},      {"Confidence", 3},
    {"ExponDist", 3},   {"GammaDist", 4},    {"GammaInv", 3},     {"BiNomDist", 4},   {"CritBiNom", 3},
    {"NegBiNomDist", 3}, {"HypGeomDist", 4}, {"Poisson", 3},      {"WriteFile", 3},   {"ReadFile", 2},
    // Trade statistics.
    {"BestTrade", 0}, {"BestPercent", 0}, {"TWorstTrade", 0}, {"TWorstPercent", 0}, {"NumProfit", 1},
    {"NumLossTrade", 0}, {"PercentWin", 0}, {"SeqLoss", 0}, {"MaxSeqLoss", 0}, {"NumSeqLoss", 0},
    {"TType", 0}, {"TTypeBar", 0}, {"BarsSinceEntry", 0}, {"CurrentEntries", 0}, {"MaxContracts", 0},
    {"TTotalDayTrade", 0}, {"TStandardDeviation", 0}, {"TSharpeRatio", 0}, {"MaxDrawDown", 0},
    {"MaxDrawDownRatio", 0}, {"RiskRatio", 0}, {"AvgMaxDrawDown", 0}, {"PercentProfit", 0},
    {"WinPercent", 0}, {"SiaRateOfReturn", 0}, {"CiaRateOfReturn", 0}, {"AvgTradeTime", 0},
    {"AvgWinTradesTime", 0},
};

// The decorated name is "_$_", the plain name, "@" and the argument byte count, at four bytes per
// argument: the context, the first bar, the last bar and then the operands. For example, Mean has
// 2 operands, so 4 * (3 + 2) = 20 gives "_$_Mean@20". Each entry must also carry that byte count,
// one operand character per operand, and the plain name. Its function pointer must equal the one
// dlsym finds under the plain name.
TEST(ExportTableTest, ShouldResolveEveryFunctionByDecoratedName) {
  // The list and this count must change together when a function is added.
  ASSERT_EQ(kExpected.size(), 93u);
  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
  // dlerror() rather than midway through the loop.
  void* lib = dlopen((platform::ProgramDir() + "libFormulaLib.so").c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& [name, operands] : kExpected) {
    const std::string decorated = "_$_" + name + "@" + std::to_string(4 * (3 + operands));
    const KxFormulaExport* e = KxFormulaFind(decorated.c_str());
    ASSERT_NE(e, nullptr) << decorated;
    EXPECT_EQ(e->argBytes, 4 * (3 + operands)) << decorated;
    EXPECT_EQ(static_cast<int>(std::strlen(e->operands)), operands) << decorated;
    EXPECT_EQ(e->name, name);
    // Both pointers are compared as void* because dlsym returns an untyped address.
    EXPECT_EQ(reinterpret_cast<void*>(e->function), dlsym(lib, name.c_str())) << name;
  }
  dlclose(lib);
}

// Walks the whole table, which may hold more than the 93 listed entries, and checks each entry
// against its own fields rather than against kExpected.
TEST(ExportTableTest, ShouldListOnlyConsistentEntries) {
  int count = 0;
  const KxFormulaExport* t = KxFormulaTable(&count);
  ASSERT_GE(count, 93);
  for (int i = 0; i < count; ++i) {
    const KxFormulaExport& e = t[i];
    // The operand string holds one character per operand, so its length is the operand count that
    // the byte count is derived from.
    EXPECT_EQ(e.argBytes, 4 * (3 + static_cast<int>(std::strlen(e.operands)))) << e.decorated;
    EXPECT_EQ(std::string(e.decorated), "_$_" + std::string(e.name) + "@" + std::to_string(e.argBytes));
    // Find must return this exact entry's address, which fails if an earlier entry has the same
    // decorated name.
    EXPECT_EQ(KxFormulaFind(e.decorated), &e) << "names are unique";
  }
}

TEST(ExportTableTest, ShouldRefuseUnknownNamesAndShortOperandLists) {
  EXPECT_EQ(KxFormulaFind(nullptr), nullptr);
  // The right name with the byte count of one operand, or the plain name alone, is not found:
  // lookup needs the exact decorated form.
  EXPECT_EQ(KxFormulaFind("_$_Mean@16"), nullptr);
  EXPECT_EQ(KxFormulaFind("Mean"), nullptr);
  formula::testing::FormulaHost host;
  const KxFormulaExport* mean = KxFormulaFind("_$_Mean@20");
  KxOperand one[1] = {};
  // Mean takes two operands, so one operand, a null operand array or a null entry all return null
  // without evaluating.
  EXPECT_EQ(KxFormulaCall(mean, host.Context(), 0, 3, one, 1), nullptr);
  EXPECT_EQ(KxFormulaCall(mean, host.Context(), 0, 3, nullptr, 2), nullptr);
  EXPECT_EQ(KxFormulaCall(nullptr, host.Context(), 0, 3, one, 1), nullptr);
}

}  // namespace

#ifdef KX_FORMULA_HAS_CALENDAR
namespace {
// Compiled only when KX_FORMULA_HAS_CALENDAR is defined; the same byte-count rule holds for these
// entries.
TEST(ExportTableTest, ShouldResolveTheCalendarFunctionsToo) {
  for (const char* name : {"_$_DateDiff@20", "_$_LDay@16", "_$_LSolarTerm@16", "_$_LSolarTermDate@16",
                           "_$_LSolarTermDay@16"}) {
    const KxFormulaExport* e = KxFormulaFind(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->argBytes, 4 * (3 + static_cast<int>(std::strlen(e->operands))));
  }
  formula::testing::FormulaHost host;
  // One bar, bar 0, with the two series as DateDiff's operands; the expected difference is 365.
  std::vector<float> d = host.Call("_$_DateDiff@20", 0, 0, {formula::testing::Series{140101}, formula::testing::Series{150101}});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], 365.0f);
}
}  // namespace
#endif
