/*
 * Tests CTokenMemory, which registers result buffers taken from CFloatPool. GetMemory(n, keep)
 * hands out n+1 floats filled with the no-value marker and registers each at the next index.
 * SetNextIndex rewinds, so a recomputation gets the same buffers back in call order, and a buffer
 * that must grow keeps its older bars. Other checks cover realloc at the next index, Clear,
 * ResetData, copies sharing buffers, CalAll's unregistered buffers, and the limits on float count
 * and buffer count. The fixture collects shown messages in `shown` and keeps CalAll off around
 * each test.
 */
#include "formula/TokenMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/FloatPool.h"
#include "formula/FormulaSettings.h"
#include "formula/FormulaTexts.h"
#include "formula/MessageSink.h"
#include "formula/MyException.h"
#include "formula/Series.h"

namespace {

using formula::kNoValue;

// SetUp and TearDown bracket every test: CalAll off, messages captured, then tm cleared and the
// previous sink and setting restored.
class TokenMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    formula::SetCalAll(false);
    old_ = formula::SetMessageSink([this](const std::string& t, const std::string&, formula::MessageIcon) {
      shown.push_back(t);
    });
  }
  void TearDown() override {
    tm.Clear();
    formula::SetMessageSink(old_);
    formula::SetCalAll(false);
  }
  CTokenMemory tm;
  std::vector<std::string> shown;

 private:
  formula::MessageSinkFn old_;
};

TEST_F(TokenMemoryTest, ShouldGiveAFreshBufferFilledWithNoValue) {
  // n = 99 gives 100 floats, indexes 0..99.
  float* p = tm.GetMemory(99, false);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], kNoValue);
  EXPECT_EQ(tm.GetAddressPos(p), 0);
  EXPECT_EQ(tm.NextIndex(), 1);
  // A registered buffer reports that it cannot be freed, so callers must leave it to tm.
  EXPECT_FALSE(tm.CanFree(p));
}

TEST_F(TokenMemoryTest, ShouldReuseBuffersInCallOrderAfterRewind) {
  float* a = tm.GetMemory(10, false);
  float* b = tm.GetMemory(10, false);
  a[5] = 1.0f;
  b[5] = 2.0f;
  tm.SetNextIndex(0);
  EXPECT_EQ(tm.GetMemory(10, true), a);
  EXPECT_EQ(a[5], 1.0f) << "keep returns the contents";
  float* b2 = tm.GetMemory(10, false);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(b2[5], 2.0f) << "a re-used result buffer keeps the bars it held";
  EXPECT_EQ(tm.BufferCount(), 2);
}

TEST_F(TokenMemoryTest, ShouldKeepTheContentsOfAResultBufferThatGrows) {
  // A result buffer is re-used without keep by every recomputation; when the series has grown
  // past its capacity the older bars must survive the move.
  float* a = tm.GetMemory(10, false);
  for (int i = 0; i <= 10; ++i) a[i] = static_cast<float>(i);
  tm.SetNextIndex(0);
  // 50000 exceeds the capacity taken for 10, so the buffer moves. Bars 0..10 are copied and the
  // rest read as the marker.
  float* big = tm.GetMemory(50000, false);
  for (int i = 0; i <= 10; ++i) ASSERT_EQ(big[i], static_cast<float>(i)) << i;
  // Samples every 997th bar of the grown part rather than all 50000.
  for (int i = 11; i <= 50000; i += 997) ASSERT_EQ(big[i], kNoValue) << i;
  EXPECT_EQ(tm.GetAddressPos(big), 0);
}

TEST_F(TokenMemoryTest, ShouldGrowAKeptBufferThatIsTooSmall) {
  float* a = tm.GetMemory(10, false);
  a[3] = 7.0f;
  tm.SetNextIndex(0);
  float* big = tm.GetMemory(100000, true);
  formula::CFloatPool& pool = formula::CFloatPool::Instance();
  // At least n + 1 = 100001 floats.
  EXPECT_GE(pool.Capacity(big), 100001);
  EXPECT_EQ(big[3], 7.0f);
  big[100000] = 1.0f;  // ASan would catch a short buffer
  EXPECT_EQ(tm.GetAddressPos(big), 0);
  // If the pool grew the block in place, the address is unchanged. Otherwise the old address is no
  // longer registered.
  if (big != a) {
    EXPECT_EQ(tm.GetAddressPos(a), -1);
  }
}

TEST_F(TokenMemoryTest, ShouldReallocOnlyTheBufferAtTheNextIndex) {
  float* a = tm.GetMemory(10, false);
  tm.GetMemory(10, false);
  // After two calls the next index is 2 and a sits at 0, so it is refused. After the rewind a is
  // at the next index, so it is reallocated and the index moves on to 1.
  EXPECT_EQ(tm.RellocMemory(a, 20), nullptr) << "a is not at the next index";
  tm.SetNextIndex(0);
  a[2] = 5.0f;
  float* r = tm.RellocMemory(a, 50000);
  ASSERT_NE(r, nullptr);
  EXPECT_GE(formula::CFloatPool::Instance().Capacity(r), 50001) << "n + 1 floats, as GetMemory";
  EXPECT_EQ(r[2], 5.0f);
  EXPECT_EQ(tm.NextIndex(), 1);
  EXPECT_EQ(tm.GetAddressPos(r), 0);
  // A null buffer gives null.
  EXPECT_EQ(tm.RellocMemory(nullptr, 5), nullptr);
}

TEST_F(TokenMemoryTest, ShouldForgetBuffersOnClear) {
  float* a = tm.GetMemory(10, false);
  tm.Clear();
  EXPECT_EQ(tm.GetAddressPos(a), -1);
  EXPECT_EQ(tm.NextIndex(), 0);
  EXPECT_EQ(tm.BufferCount(), 0);
}

TEST_F(TokenMemoryTest, ShouldNotFreeRegisteredBuffers) {
  float* a = tm.GetMemory(10, false);
  // FreeMemory leaves a registered buffer registered and usable.
  tm.FreeMemory(a, true);
  EXPECT_EQ(tm.GetAddressPos(a), 0);
  a[10] = 3.0f;  // still ours: ASan would flag a freed buffer
  // Null and unregistered pointers may be freed.
  EXPECT_TRUE(tm.CanFree(nullptr));
  float local = 0;
  EXPECT_TRUE(tm.CanFree(&local));
}

TEST_F(TokenMemoryTest, ShouldTakeFreshUnregisteredBuffersWithCalAll) {
  // With CalAll on, each call gets a fresh buffer that is never registered, so the caller frees
  // it.
  formula::SetCalAll(true);
  float* a = tm.GetMemory(10, false);
  float* b = tm.GetMemory(10, false);
  EXPECT_NE(a, b);
  EXPECT_EQ(tm.BufferCount(), 0);
  EXPECT_TRUE(tm.CanFree(a));
  tm.FreeMemory(a, true);
  tm.FreeMemory(b, true);
}

TEST_F(TokenMemoryTest, ShouldFillRegisteredBuffersOnResetData) {
  float* a = tm.GetMemory(10, false);
  a[0] = 1.0f;
  // Index 1999 lies past the 11 floats asked for. The test expects the pool's buffer to reach that
  // far and ResetData to reset it too.
  a[1999] = 2.0f;
  tm.ResetData();
  EXPECT_EQ(a[0], kNoValue);
  EXPECT_EQ(a[1999], kNoValue);
}

TEST_F(TokenMemoryTest, ShouldShareBuffersWhenCopied) {
  float* a = tm.GetMemory(10, false);
  tm.SetName("x");
  // Copy and assignment share the same buffer pointers, next index and name; they copy no buffer
  // contents.
  CTokenMemory copy(tm);
  EXPECT_EQ(copy.GetAddressPos(a), 0);
  EXPECT_EQ(copy.NextIndex(), 1);
  EXPECT_EQ(copy.Name(), "x");
  CTokenMemory assigned;
  assigned = tm;
  EXPECT_EQ(assigned.GetAddressPos(a), 0);
}

TEST_F(TokenMemoryTest, ShouldRaiseForMoreThanFourMillionFloats) {
  try {
    // The failed request raises before anything is registered, so the index and count stay 0.
    tm.GetMemory(4000000, false);  // n + 1 = 4,000,001 floats
    FAIL() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_STREQ(e.Message(), formula::text::kPoolTakeInvalid);
  }
  EXPECT_EQ(tm.NextIndex(), 0);
  EXPECT_EQ(tm.BufferCount(), 0);
}

TEST_F(TokenMemoryTest, ShouldStopRegisteringAfterTwelveThousandBuffers) {
  // GetMemory(0) takes one float each time. Filling all kMaxBuffers slots shows no message.
  for (int i = 0; i < CTokenMemory::kMaxBuffers; ++i) ASSERT_NE(tm.GetMemory(0, false), nullptr);
  EXPECT_TRUE(shown.empty());
  // Past the limit, buffers are still handed out but never registered. The index stays put and
  // kNoSpace is shown once over both calls, so the test frees both extras itself.
  float* extra = tm.GetMemory(0, false);
  float* extra2 = tm.GetMemory(0, false);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(tm.GetAddressPos(extra), -1);
  EXPECT_EQ(tm.NextIndex(), CTokenMemory::kMaxBuffers) << "index does not advance";
  EXPECT_EQ(tm.BufferCount(), CTokenMemory::kMaxBuffers);
  ASSERT_EQ(shown.size(), 1u) << "shown once";
  EXPECT_EQ(shown[0], formula::text::kNoSpace);
  EXPECT_TRUE(tm.MessageShown());
  tm.FreeMemory(extra, true);
  tm.FreeMemory(extra2, true);
}

}  // namespace
