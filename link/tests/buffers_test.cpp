/*
 * Drives both link buffers to their edges. The byte ring is pushed across its wrap point and then
 * filled exactly. The message queue grows while its indices are wrapped and fills to a set
 * maximum. Each check covers order, refusals, and that a refused write changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteRing.h"
#include "MsgQueue.h"

namespace kx::link {
namespace {

TEST(ByteRingTest, ShouldKeepBytesInOrderAcrossTheWrap) {
  CByteRing ring;
  std::string chunk(30000, 'a');
  std::string got(30000, '\0');
  // Each round shifts the letters by one, so a byte read back from a stale position would fail the
  // comparison.
  for (int round = 0; round < 7; ++round) {  // 210,000 bytes through a 69,632-byte ring
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + (i + round) % 26);
    ASSERT_EQ(ring.Write(chunk.data(), chunk.size()), 30000);
    ASSERT_EQ(ring.Peek(got.data(), got.size()), 30000u);
    ASSERT_EQ(got, chunk) << round;
    ring.Consume(30000);
  }
  EXPECT_EQ(ring.Buffered(), 0u);
}

TEST(ByteRingTest, ShouldRefuseWritesBeyondFreeSpaceAndLoseNothing) {
  CByteRing ring;
  std::vector<char> big(CByteRing::kSize, 'x');
  // One slot always stays unused, so an empty ring offers kSize - 1 bytes, not kSize.
  EXPECT_EQ(ring.Free(), CByteRing::kSize - 1);
  EXPECT_EQ(ring.Write(big.data(), ring.Free() + 1), -1);
  EXPECT_EQ(ring.Buffered(), 0u);
  EXPECT_EQ(ring.Write(big.data(), ring.Free()), static_cast<long>(CByteRing::kSize - 1));
  EXPECT_EQ(ring.Free(), 0u);
  EXPECT_EQ(ring.Write("y", 1), -1);
  ring.Clear();
  EXPECT_EQ(ring.Buffered(), 0u);
}

TEST(MsgQueueTest, ShouldGrowKeepOrderAndWrapAround) {
  CMsgQueue q;
  char out[CMsgQueue::kDataSize + 1];
  int next = 0, expect = 0;
  // Interleave pushes and pops so the indices wrap and the array grows while wrapped.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 700; ++i, ++next) ASSERT_TRUE(q.Push(std::to_string(next).c_str(), std::to_string(next).size()));
    for (int i = 0; i < 300; ++i, ++expect) {
      long n = q.PopInto(out, sizeof out);
      ASSERT_EQ(std::string(out, static_cast<size_t>(n)), std::to_string(expect));
    }
  }
  // Five rounds push 3,500 and pop 1,500, leaving 2,000 queued; with no maximum the array grew
  // past its first 1,000 entries while wrapped.
  EXPECT_EQ(q.Count(), static_cast<size_t>(next - expect));
  while (q.PopInto(out, sizeof out) >= 0) ++expect;
  EXPECT_EQ(expect, next);
}

TEST(MsgQueueTest, ShouldRefuseOutOfRangeLengthsAndPushesBeyondTheMaximum) {
  // 3,000 is already a whole number of 1,000-entry steps, so the bound is exactly 3,000 entries.
  CMsgQueue q(3000);
  std::string big(CMsgQueue::kDataSize, 'x');
  // A full 4,096 bytes is out of range; the longest accepted entry is one byte shorter.
  EXPECT_FALSE(q.Push(big.data(), big.size()));
  EXPECT_TRUE(q.Push(big.data(), big.size() - 1));
  EXPECT_TRUE(q.Push("", 0));
  for (int i = 2; i < 3000; ++i) ASSERT_TRUE(q.Push("m", 1));
  EXPECT_FALSE(q.Push("m", 1));
  EXPECT_EQ(q.Count(), 3000u);
  char out[8];
  EXPECT_EQ(q.Front(out, sizeof out), static_cast<long>(big.size() - 1));  // length reported, copy cut
  q.Clear();
  EXPECT_EQ(q.PopInto(out, sizeof out), -1);
}

}  // namespace
}  // namespace kx::link
