// Every statistical and special function against values computed by numpy and scipy from the
// same inputs (formula/tests/reference.py, run here so the numbers are never pasted in).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ReferenceCases.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::Operand;
using formula::testing::LoadCases;
using formula::testing::RefCase;
using formula::testing::Series;

TEST(FormulaReferenceTest, ShouldMatchNumpyAndScipyOnGeneratedSeries) {
  std::vector<RefCase> cases = LoadCases();
  ASSERT_FALSE(cases.empty());
  FormulaHost host;
  std::set<std::string> covered;
  for (const RefCase& c : cases) {
    host.Memory().ResetData();  // bars a function skips keep what the buffer held: start empty
    std::vector<float> got = host.Call(c.name, c.first, c.last, c.ops);
    if (got.size() != static_cast<size_t>(c.last + 1) || c.expect.size() != static_cast<size_t>(c.last - c.first + 1)) {
      ADD_FAILURE() << c.name << ": no result or a malformed case";
      continue;
    }
    int bad = 0;
    for (int t = c.first; t <= c.last && bad < 5; ++t) {
      const double want = c.expect[static_cast<size_t>(t - c.first)];
      const float have = got[static_cast<size_t>(t)];
      if (std::isnan(want)) {
        if (have != formula::kNoValue) {
          ADD_FAILURE() << c.name << " bar " << t << ": expected no value, got " << have;
          ++bad;
        }
        continue;
      }
      const double tol = std::max(c.rel * std::fabs(want), c.abs) + std::fabs(want) * 6e-8;  // + float rounding
      if (!(std::fabs(have - want) <= tol)) {
        ADD_FAILURE() << c.name << " bar " << t << ": expected " << want << ", got " << have;
        ++bad;
      }
    }
    covered.insert(c.name);
  }
  // Every numeric function of the library has reference cases (the file and trade functions have their own).
  for (const char* name : {
#define KX_FORMULA_FN(Name, Operands, Bytes) "_$_" #Name "@" #Bytes,
#include "formula/FunctionList.inc"
#undef KX_FORMULA_FN
       }) {
    std::string n(name);
    if (n.rfind("_$_WriteFile", 0) == 0 || n.rfind("_$_ReadFile", 0) == 0) continue;
    // The trade statistics have their own reference run (trade_reference_test.cpp).
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "@12") == 0) continue;
    if (n == "_$_NumProfit@16") continue;
    EXPECT_TRUE(covered.count(n)) << "no reference cases for " << n;
  }
}

}  // namespace
