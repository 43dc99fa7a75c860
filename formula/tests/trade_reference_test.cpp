// The trade-statistics functions and the record builder against an independent computation in
// numpy (formula/tests/trade_reference.py, run here) over generated fill sequences: no trades,
// only losers, an open position at the last bar, partial exits, reversals and a random mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FormulaHarness.h"
#include "formula/TradeRecord.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::Series;

// One expected series from the script: a function name, one value per bar (NaN for no value), and
// NumProfit's N when present.
struct Expect {
  std::string name;
  Series operand;  // NumProfit's N; empty for the others
  std::vector<double> values;
};

// One generated case. It holds the builder's arguments, each bar's close and date, the fills, the
// per-bar position, average price and realised figures the record must hold, and the function
// expectations.
struct Scenario {
  std::string name;
  int bars = 0;
  double size = 0, capital = 0, rf = 0;
  std::vector<float> closes;
  std::vector<int> dates;
  struct Fill {
    int bar;
    float price;
    int volume, direction;
  };
  std::vector<Fill> fills;
  std::vector<double> position, avgPrice, realised;
  std::vector<Expect> expects;
};

// A count followed by that many tokens. "nan" marks a bar without a value, and any other token
// goes through strtod.
std::vector<double> ReadValues(std::istringstream& ss) {
  size_t n;
  ss >> n;
  std::vector<double> v(n);
  for (double& d : v) {
    std::string tok;
    ss >> tok;
    d = tok == "nan" ? NAN : std::strtod(tok.c_str(), nullptr);
  }
  return v;
}

std::vector<Scenario> LoadScenarios() {
  const std::string file = ::testing::TempDir() + "formula_trade_cases.txt";
  // The script writes the case file. A nonzero exit records a failure and returns no scenarios,
  // which then fails the count check in the test.
  const std::string cmd = std::string("/usr/bin/python3 ") + KX_FORMULA_TRADE_SCRIPT + " " + file;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "reference script failed: " << cmd;
    return {};
  }
  std::ifstream in(file);
  std::vector<Scenario> all;
  Scenario cur;
  Series operand;
  std::string line;
  // Each line's first word selects a field. "scenario" starts over, "bars" and "fills" append,
  // "end" stores the scenario, and other tags are ignored.
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "scenario") {
      cur = Scenario();
      ss >> cur.name >> cur.bars >> cur.size >> cur.capital >> cur.rf;
    } else if (tag == "bars") {
      size_t n;
      ss >> n;
      for (size_t i = 0; i < n; ++i) {
        double c;
        int d;
        ss >> c >> d;
        cur.closes.push_back(static_cast<float>(c));
        cur.dates.push_back(d);
      }
    } else if (tag == "fills") {
      size_t n;
      ss >> n;
      for (size_t i = 0; i < n; ++i) {
        Scenario::Fill f{};
        double price;
        ss >> f.bar >> price >> f.volume >> f.direction;
        f.price = static_cast<float>(price);
        cur.fills.push_back(f);
      }
    } else if (tag == "position") {
      cur.position = ReadValues(ss);
    } else if (tag == "avgprice") {
      cur.avgPrice = ReadValues(ss);
    } else if (tag == "realised") {
      cur.realised = ReadValues(ss);
    } else if (tag == "operand") {
      // An operand line precedes the expectation it belongs to. It is attached at the next
      // "expect" and cleared, so later expectations get none.
      std::vector<double> v = ReadValues(ss);
      operand.assign(v.begin(), v.end());
    } else if (tag == "expect") {
      Expect e;
      ss >> e.name;
      e.values = ReadValues(ss);
      e.operand = operand;
      operand.clear();
      cur.expects.push_back(e);
    } else if (tag == "end") {
      all.push_back(cur);
    }
  }
  return all;
}

class TradeHost : public FormulaHost {
 public:
  // r may be null; the "no record" case relies on that.
  explicit TradeHost(const KxTradeRecord* r) {
    // FormulaHost's context is a SimpleContext: name the record in its trade slot.
    auto* ctx = static_cast<formula::SimpleContext*>(Context());
    ctx->tradeRecord = r;
  }
};

// A NaN wants exactly the marker. Otherwise the tolerance is max(rel·|want|, abs) plus float
// rounding: for want = 100, rel = abs = 1e-6, that is 1e-4 + 1.2e-5.
bool Close(double want, float have, double rel, double abs) {
  if (std::isnan(want)) return have == formula::kNoValue;
  return std::fabs(have - want) <= std::max(rel * std::fabs(want), abs) + std::fabs(want) * 1.2e-7;
}

TEST(TradeReferenceTest, ShouldMatchNumpyOnGeneratedFillSequences) {
  const std::vector<Scenario> scenarios = LoadScenarios();
  // At least the six kinds of sequence the scenario list names.
  ASSERT_GE(scenarios.size(), 6u);
  std::set<std::string> covered;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    formula::TradeRecordBuilder builder(s.bars, s.size, s.capital, s.rf);
    // Every bar gets its close and date before any fill is added.
    for (int t = 0; t < s.bars; ++t) ASSERT_TRUE(builder.SetBar(t, s.closes[static_cast<size_t>(t)], s.dates[static_cast<size_t>(t)]));
    for (const Scenario::Fill& f : s.fills) ASSERT_TRUE(builder.AddFill(f.bar, f.price, f.volume, f.direction));
    const KxTradeRecord* r = builder.Build();
    ASSERT_EQ(r->barCount, s.bars);
    ASSERT_EQ(r->fillCount, static_cast<int>(s.fills.size()));
    for (int t = 0; t < s.bars; ++t) {
      const KxTradeBar& b = r->bars[t];
      // Position is compared exactly; prices and money allow rounding.
      EXPECT_EQ(b.position, s.position[static_cast<size_t>(t)]) << "bar " << t;
      EXPECT_TRUE(Close(s.avgPrice[static_cast<size_t>(t)], b.avgPrice, 1e-7, 1e-9)) << "bar " << t << " " << b.avgPrice;
      EXPECT_NEAR(b.realised, s.realised[static_cast<size_t>(t)], 1e-6) << "bar " << t;
    }
    TradeHost host(r);
    for (const Expect& e : s.expects) {
      std::vector<formula::testing::Operand> ops;
      if (!e.operand.empty()) ops.push_back(e.operand);
      std::vector<float> got = host.Call(e.name, 0, s.bars - 1, ops);
      ASSERT_EQ(got.size(), static_cast<size_t>(s.bars)) << e.name;
      // Equity figures mark the position at the record's float average price.
      const bool equity = e.name.find("DrawDown") != std::string::npos || e.name.find("RiskRatio") != std::string::npos;
      int bad = 0;
      for (int t = 0; t < s.bars && bad < 3; ++t) {
        const double want = e.values[static_cast<size_t>(t)];
        if (!Close(want, got[static_cast<size_t>(t)], equity ? 1e-5 : 1e-6, equity ? 0.05 : 1e-6)) {
          ADD_FAILURE() << e.name << " bar " << t << ": expected " << want << ", got " << got[static_cast<size_t>(t)];
          ++bad;
        }
      }
      covered.insert(e.name);
      // One bar at a time into a re-used buffer gives the same series.
      if (s.name != "random") continue;
      TradeHost stepwise(r);
      std::vector<float> step;
      for (int t = 0; t < s.bars; ++t) step = stepwise.Call(e.name, t, t, ops);
      EXPECT_EQ(step, got) << e.name << " bar by bar";
    }
  }
  int count = 0;
  // The trade functions are those taking 12 argument bytes plus NumProfit@16. All 28 must have
  // appeared in some scenario.
  const KxFormulaExport* table = KxFormulaTable(&count);
  int trade = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = table[i].decorated;
    if (table[i].argBytes != 12 && name != "_$_NumProfit@16") continue;
    ++trade;
    EXPECT_TRUE(covered.count(name)) << "no reference cases for " << name;
  }
  EXPECT_EQ(trade, 28);
}

TEST(TradeRecordBuilderTest, ShouldRefuseFillsThatCannotBeTrades) {
  formula::TradeRecordBuilder b(5, 10, 1e5);
  // Refused: a bar outside [0, 5), a volume of 0 or below, a direction of 0, a NaN price, and
  // SetBar on bar 5.
  EXPECT_FALSE(b.AddFill(-1, 100, 1, 1));
  EXPECT_FALSE(b.AddFill(5, 100, 1, 1));
  EXPECT_FALSE(b.AddFill(0, 100, 0, 1));
  EXPECT_FALSE(b.AddFill(0, 100, -2, 1));
  EXPECT_FALSE(b.AddFill(0, 100, 1, 0));
  EXPECT_FALSE(b.AddFill(0, NAN, 1, 1));
  EXPECT_FALSE(b.SetBar(5, 1, 20260101));
  EXPECT_TRUE(b.AddFill(3, 100, 2, -1));
  // Added out of order. After Build's sort, fills[0] is the bar-1 fill.
  EXPECT_TRUE(b.AddFill(1, 90, 1, 1));  // out of bar order: sorted by Build
  const KxTradeRecord* r = b.Build();
  ASSERT_EQ(r->fillCount, 2);
  EXPECT_EQ(r->fills[0].bar, 1);
  // Bar 1 buys 1 at 90. Bar 3 sells 2 at 100, which closes the long for (100 − 90) × 1 × 10 = 100
  // and leaves a short of 1.
  EXPECT_EQ(r->bars[3].position, -1);  // long 1 closed, short 1 opened
  EXPECT_DOUBLE_EQ(r->bars[3].realised, 100.0);
  // Bar 3's fill is index 1 of the sorted array.
  EXPECT_EQ(r->bars[3].firstFill, 1);
  EXPECT_EQ(r->bars[3].fillCount, 1);
  EXPECT_EQ(r->size, sizeof(KxTradeRecord));
}

TEST(TradeRecordBuilderTest, ShouldGiveNoValueWithoutAUsableRecord) {
  formula::TradeRecordBuilder b(4, 10, 1e5);
  b.AddFill(0, 100, 1, 1);
  b.AddFill(2, 110, 1, -1);
  // `bad` is a copy of the built record; the cases below each change one field of a copy of it.
  KxTradeRecord bad = *b.Build();
  const KxTradeRecord* good = b.Build();
  std::vector<KxTradeBar> bars(good->bars, good->bars + 4);
  struct Case {
    const char* what;
    const KxTradeRecord* record;
    std::vector<float> best;  // BestTrade at bars 0..5
  };
  const float nv = formula::kNoValue;
  KxTradeRecord small = bad;
  // A size below sizeof(KxTradeRecord) is treated as no usable record.
  small.size = 40;  // an older, shorter layout
  KxTradeRecord hostile = bad;
  // Bar 1's range runs past the two fills and bar 2's starts at −3. The whole record is refused,
  // not just those bars.
  bars[1].firstFill = 1;
  bars[1].fillCount = 5;  // past the fill array
  bars[2].firstFill = -3;
  hostile.bars = bars.data();
  KxTradeRecord short2 = bad;
  // Two bars against the six asked for gives no value at every bar.
  short2.barCount = 2;
  // The whole record: long 1 at 100, sold at 110, size 10, so (110 − 100) × 10 = 100 from bar 2.
  // Bars 4 and 5 lie past the four bars.
  const std::vector<Case> cases = {
      {"no record", nullptr, {nv, nv, nv, nv, nv, nv}},
      {"older layout", &small, {nv, nv, nv, nv, nv, nv}},
      {"whole record", good, {nv, nv, 100, 100, nv, nv}},
      {"fewer bars than asked for", &short2, {nv, nv, nv, nv, nv, nv}},
      {"fill ranges outside the array", &hostile, {nv, nv, nv, nv, nv, nv}},
  };
  for (const Case& c : cases) {
    TradeHost host(c.record);
    // Every registered buffer starts as the marker, so bars the function does not write compare as
    // no value.
    host.Memory().ResetData();
    std::vector<float> got = host.Call("_$_BestTrade@12", 0, 5, {});
    EXPECT_EQ(got, c.best) << c.what;
  }
}

}  // namespace
