// Several threads, each with its own CTokenMemory, share the process's buffer pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FormulaHarness.h"
#include "platform/Sync.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::Operand;
using formula::testing::Series;

TEST(FormulaConcurrentTest, ShouldGiveEveryThreadTheSameResultsAsOneThread) {
  const int bars = 3000;
  Series x(bars), n(bars), y(bars);
  for (int i = 0; i < bars; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 101) + 0.5f;
    y[static_cast<size_t>(i)] = static_cast<float>((i * 13) % 89);
    n[static_cast<size_t>(i)] = static_cast<float>(5 + i % 40);
  }
  const std::vector<std::pair<std::string, std::vector<Operand>>> calls = {
      {"_$_Mean@20", {x, n}},   {"_$_StDev@20", {x, n}},       {"_$_Median@20", {x, n}},
      {"_$_Alike@24", {x, y, n}}, {"_$_NewHBars@20", {x, n}},  {"_$_Gcd@20", {x, n}},
  };
  std::vector<std::vector<float>> expected;
  {
    FormulaHost host;
    for (const auto& [name, ops] : calls) expected.push_back(host.Call(name, 0, bars - 1, ops));
  }
  platform::Event gate(true, false);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&] {
      FormulaHost host;
      gate.Wait();
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < calls.size(); ++i)
          if (host.Call(calls[i].first, 0, bars - 1, calls[i].second) != expected[i]) ++mismatches;
    });
  }
  gate.Set();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
