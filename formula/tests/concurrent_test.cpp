// Several threads, each with its own CTokenMemory, share the process's buffer pool. Each thread
// computes the numpy/scipy reference cases and must get the reference values, as one thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ReferenceCases.h"
#include "platform/Sync.h"

namespace {

using formula::testing::FormulaHost;
using formula::testing::RefCase;

// Bars of the case where the result differs from the reference.
int Mismatches(FormulaHost& host, const RefCase& c) {
  host.Memory().ResetData();
  const std::vector<float> got = host.Call(c.name, c.first, c.last, c.ops);
  if (got.size() != static_cast<size_t>(c.last + 1)) return 1;
  int bad = 0;
  for (int t = c.first; t <= c.last; ++t)
    if (!formula::testing::MatchesReference(c.expect[static_cast<size_t>(t - c.first)], got[static_cast<size_t>(t)],
                                            c.rel, c.abs))
      ++bad;
  return bad;
}

TEST(FormulaConcurrentTest, ShouldGiveEveryThreadTheReferenceValues) {
  std::vector<RefCase> all = formula::testing::LoadCases();
  ASSERT_FALSE(all.empty());
  // The series cases of the shorter runs: every window function, with pool buffers and sliding
  // state, at a size that keeps the sanitizer run short.
  std::vector<RefCase> cases;
  for (const RefCase& c : all)
    if (c.last >= 100 && c.last < 300) cases.push_back(c);
  ASSERT_GE(cases.size(), 40u);
  {
    FormulaHost host;
    int bad = 0;
    for (const RefCase& c : cases) bad += Mismatches(host, c);
    ASSERT_EQ(bad, 0) << "one thread already differs from the reference";
  }
  platform::Event gate(true, false);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      FormulaHost host;
      gate.Wait();
      // Each thread starts at another case so that different functions run at the same time.
      for (size_t i = 0; i < cases.size(); ++i) mismatches += Mismatches(host, cases[(i + 11 * k) % cases.size()]);
    });
  }
  gate.Set();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
