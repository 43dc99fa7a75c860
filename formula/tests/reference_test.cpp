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

#include "FormulaHarness.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::Operand;
using formula::testing::Series;

struct RefCase {
  std::string name;
  int first = 0, last = 0;
  double rel = 0, abs = 0;
  std::vector<Operand> ops;
  std::vector<double> expect;  // NaN = no value
};

std::vector<RefCase> LoadCases() {
  const std::string file = ::testing::TempDir() + "formula_reference_cases.txt";
  const std::string cmd = std::string("/usr/bin/python3 ") + KX_FORMULA_REFERENCE_SCRIPT + " " + file;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "reference script failed: " << cmd;
    return {};
  }
  std::ifstream in(file);
  std::vector<RefCase> cases;
  std::string line;
  RefCase cur;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "case") {
      cur = RefCase();
      ss >> cur.name >> cur.first >> cur.last >> cur.rel >> cur.abs;
    } else if (tag == "S" || tag == "expect") {
      size_t n;
      ss >> n;
      std::vector<double> v(n);
      for (size_t i = 0; i < n; ++i) {
        std::string tok;
        ss >> tok;
        v[i] = tok == "nan" ? NAN : std::strtod(tok.c_str(), nullptr);
      }
      if (tag == "expect") cur.expect = v;
      else cur.ops.push_back(Series(v.begin(), v.end()));
    } else if (tag == "f") {
      double v;
      ss >> v;
      cur.ops.push_back(static_cast<float>(v));
    } else if (tag == "i") {
      int v;
      ss >> v;
      cur.ops.push_back(v);
    } else if (tag == "end") {
      cases.push_back(cur);
    }
  }
  return cases;
}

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
  // Every numeric function of the library has reference cases (the file functions have their own).
  for (const char* name : {
#define KX_FORMULA_FN(Name, Operands, Bytes) "_$_" #Name "@" #Bytes,
#include "formula/FunctionList.inc"
#undef KX_FORMULA_FN
       }) {
    std::string n(name);
    if (n.rfind("_$_WriteFile", 0) == 0 || n.rfind("_$_ReadFile", 0) == 0) continue;
    EXPECT_TRUE(covered.count(n)) << "no reference cases for " << n;
  }
}

}  // namespace
