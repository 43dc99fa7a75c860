// The reference cases of formula/tests/reference.py: every numeric function computed by numpy and
// scipy from its definition over generated series, read back for the tests that compare with them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FormulaHarness.h"

namespace formula::testing {

struct RefCase {
  std::string name;
  int first = 0, last = 0;
  double rel = 0, abs = 0;
  std::vector<Operand> ops;
  std::vector<double> expect;  // NaN = no value
};

// Runs the script (once per call) and reads its cases; a failed run is a test failure.
inline std::vector<RefCase> LoadCases() {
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

// Whether a result matches the reference value (NaN: no value) within the case's tolerance.
inline bool MatchesReference(double want, float have, double rel, double abs) {
  if (std::isnan(want)) return have == kNoValue;
  const double tol = std::max(rel * std::fabs(want), abs) + std::fabs(want) * 6e-8;  // + float rounding
  return std::fabs(have - want) <= tol;
}

}  // namespace formula::testing
