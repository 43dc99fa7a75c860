/*
 * Drives CFloatPool with a manual clock, so time-based release can be stepped exactly, and with a
 * MemoryLoad aimed at a folder that does not exist. The tests pin the capacity growth rule and
 * check that new or re-used storage reads kNoValue and that Grow keeps earlier contents. They also
 * cover the exception messages for oversized requests and foreign pointers, reuse of the first
 * free slot, and the release of an idle empty tail block while the first block stays.
 */
#include "formula/FloatPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/FormulaTexts.h"
#include "formula/MemoryLoad.h"
#include "formula/MyException.h"
#include "formula/Series.h"

namespace {

using formula::CFloatPool;

// Each test gets a fresh pool. Members are built in declaration order, so clock and memory exist
// before the pool receives them.
class FloatPoolTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  formula::MemoryLoad memory{"/nonexistent-folder-for-tests/"};
  CFloatPool pool{clock, memory};
};

// CapacityFor(current capacity, needed floats) follows the rule these cases pin down. Storage
// starts at 2000, must keep 10 floats spare and grows in steps of 2001, up to 4000000, with -1 for
// counts above that or below zero. For example, 1991 exceeds 2000 - 10, so one step gives 4001.
// For 100000, at least 100010 is needed, and 2000 + k * 2001 first reaches it at k = 49. At the
// maximum the spare is no longer required: 4000000 itself gives 4000000.
TEST(FloatPoolCapacityTest, ShouldFollowTheGrowthRule) {
  struct Case {
    int64_t cap, n, expect;
  };
  const Case cases[] = {
      {0, 1, 2000},              // minimum
      {0, 1990, 2000},           // 2000 - 10 holds 1990
      {0, 1991, 4001},           // one step of 2001
      {2000, 1990, 2000},        // room enough: unchanged
      {4001, 3992, 6002},
      {0, 100000, 100049},       // 2000 + 49 steps
      {0, 3999990, 4000000},     // cut to the maximum
      {0, 4000000, 4000000},
      {0, 4000001, -1},
      {0, -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CFloatPool::CapacityFor(c.cap, c.n), c.expect) << c.cap << " " << c.n;
}

// Even a request for 100 floats gets the minimum capacity of 2000, and all 2000 floats read
// kNoValue, not just the 100 asked for.
TEST_F(FloatPoolTest, ShouldFillNewStorageWithNoValue) {
  float* p = pool.Take(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.Capacity(p), 2000);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(p[i], formula::kNoValue) << i;
}

TEST_F(FloatPoolTest, ShouldKeepContentsWhenGrowing) {
  float* p = pool.Take(10);
  for (int i = 0; i < 10; ++i) p[i] = static_cast<float>(i);
  // The test goes on only with the returned pointer q, since the grown buffer may sit elsewhere.
  float* q = pool.Grow(p, 50000);
  ASSERT_GE(pool.Capacity(q), 50000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], static_cast<float>(i));
  // Room beyond the 10 copied values is new and reads kNoValue.
  EXPECT_EQ(q[10], formula::kNoValue);
  EXPECT_EQ(q[49999], formula::kNoValue);
}

TEST_F(FloatPoolTest, ShouldRaiseTheDocumentedErrors) {
  // Returns the CMyException message text, or "no exception" if the call returned normally; an
  // exception of any other type escapes and fails the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const CMyException& e) {
      return std::string(e.Message());
    }
    return std::string("no exception");
  };
  float* p = pool.Take(1);
  // 4000001 is one past the maximum, where CapacityFor returns -1.
  EXPECT_EQ(message([&] { pool.Take(4000001); }), formula::text::kPoolTakeInvalid);
  EXPECT_EQ(message([&] { pool.Grow(p, 4000001); }), formula::text::kPoolGrowInvalid);
  float stray[4];
  // A pointer the pool never handed out, whether a stack array or null, is reported as not found
  // by Grow.
  EXPECT_EQ(message([&] { pool.Grow(stray, 10); }), formula::text::kPoolNotFound);
  EXPECT_EQ(message([&] { pool.Grow(nullptr, 10); }), formula::text::kPoolNotFound);
  // Only p from Take(1) remains in use, so none of the failing calls kept a slot.
  EXPECT_EQ(pool.SlotsInUse(), 1);  // failed requests leave nothing in use
}

TEST_F(FloatPoolTest, ShouldHandOutFirstFreeSlotAndEmptyAKeptBuffer) {
  float* a = pool.Take(10);
  float* b = pool.Take(10);
  a[3] = 42.0f;
  pool.GiveBack(a, false);  // kept storage
  // a's slot is the first free one, so the next Take returns it again, with the old 42 replaced by
  // kNoValue.
  float* c = pool.Take(10);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c[3], formula::kNoValue);
  EXPECT_NE(b, c);
}

// Eleven Takes need a second block. The check for an idle tail runs inside GiveBack, even for a
// buffer in the first block. The second block, empty since time 0, survives at 1999 clock units
// and is dropped at 2000.
TEST_F(FloatPoolTest, ShouldDropAnIdleEmptyTailBlockAfterTwoSeconds) {
  std::vector<float*> bufs;
  for (int i = 0; i < 11; ++i) bufs.push_back(pool.Take(10));
  ASSERT_EQ(pool.BlockCount(), 2);
  pool.GiveBack(bufs[10], true);
  EXPECT_EQ(pool.BlockCount(), 2) << "used just now";
  clock.Advance(1999);
  pool.GiveBack(bufs[9], true);
  EXPECT_EQ(pool.BlockCount(), 2);
  clock.Advance(1);
  pool.GiveBack(bufs[8], false);
  EXPECT_EQ(pool.BlockCount(), 1);
  // Emptying the first block and waiting 5000 units never removes it.
  for (int i = 0; i < 8; ++i) pool.GiveBack(bufs[i], true);
  clock.Advance(5000);
  float* again = pool.Take(1);
  pool.GiveBack(again, true);
  EXPECT_EQ(pool.BlockCount(), 1) << "the first block always stays";
}

// GiveBack ignores null and foreign pointers without throwing, unlike Grow.
TEST_F(FloatPoolTest, ShouldIgnoreUnknownPointersOnGiveBack) {
  float stray[2];
  pool.GiveBack(stray, true);
  pool.GiveBack(nullptr, false);
  EXPECT_EQ(pool.SlotsInUse(), 0);
}

}  // namespace
