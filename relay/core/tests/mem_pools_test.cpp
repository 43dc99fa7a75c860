/*
 * Checks the relay's memory pools one at a time, each built alone in its test: the page allocator
 * TMyMemAllotPool, the line ring TMyRingMemPool, the cursor list TMyMemList and the FIFO queue
 * TMyMemPool. Results are judged by pointer identity, by the pools' own counters (Stats, Queued,
 * Taken, Count) and, for the allocator, by whether live blocks overlap. The list and queue tests
 * use stack arrays of PoolNode as their nodes, so nothing in them is allocated. The allocator
 * tests always give back what they took, so the page figures at the end show what the pool itself
 * keeps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "relay/MemPools.h"

using namespace kx::relay;

// kMaxRequest is the largest request that succeeds, and its block fills exactly one kPageSize
// page; one byte more is refused with nullptr.
TEST(TMyMemAllotPool, ShouldRefuseBlocksLargerThanAPage) {
  TMyMemAllotPool pool(2);
  PoolNode* big = pool.Allocate(TMyMemAllotPool::kMaxRequest);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->size, TMyMemAllotPool::kPageSize);
  EXPECT_EQ(pool.Allocate(TMyMemAllotPool::kMaxRequest + 1), nullptr);
  pool.Release(big);
}

// The payload is rounded up to the next multiple of 8 strictly above the request, plus
// kBlockHeader: 0 and 7 give 8, 8 and 9 give 16, 100 gives 104.
TEST(TMyMemAllotPool, ShouldRoundBlockSizesAsDocumented) {
  struct Case { uint32_t request, block; } cases[] = {
      {0, kBlockHeader + 8}, {1, kBlockHeader + 8}, {7, kBlockHeader + 8}, {8, kBlockHeader + 16},
      {9, kBlockHeader + 16}, {100, kBlockHeader + 104},
  };
  for (auto& c : cases) EXPECT_EQ(TMyMemAllotPool::BlockSize(c.request), c.block) << c.request;
}

// a and b come from the current page; once both are released the page is empty, so the next block
// starts again at offset 0 and is a's address, with the rest of the page free.
TEST(TMyMemAllotPool, ShouldRestartTheCurrentPageWhenItsLastBlockIsReleased) {
  TMyMemAllotPool pool(3);
  PoolNode* a = pool.Allocate(100);
  PoolNode* b = pool.Allocate(100);
  pool.Release(a);
  pool.Release(b);
  PoolNode* c = pool.Allocate(100);
  EXPECT_EQ(c, a);  // offset 0 of the same page again
  EXPECT_EQ(pool.Stats().currentPageFree, static_cast<int>(TMyMemAllotPool::kPageSize - c->size));
  pool.Release(c);
}

// The fixed seed 7 makes the run repeatable. About two steps in three allocate, half of them under
// 200 bytes and half up to 20000, and a null return is skipped. The memset writes over each whole
// payload.
TEST(TMyMemAllotPool, ShouldNeverHandOutOverlappingBlocksUnderRandomUse) {
  TMyMemAllotPool pool(2, 64);
  std::mt19937 rng(7);
  std::vector<PoolNode*> live;
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      uint32_t size = rng() % 2 ? rng() % 200 : rng() % 20000;
      PoolNode* n = pool.Allocate(size);
      if (!n) continue;
      std::memset(n->data, static_cast<int>(live.size() & 0xFF), size);
      live.push_back(n);
    } else {
      size_t i = rng() % live.size();
      pool.Release(live[i]);
      live.erase(live.begin() + static_cast<long>(i));
    }
    // Every 500 steps the live blocks, taken as [node, node + size), are sorted by start, and each
    // must end at or before the next one begins.
    if (step % 500 == 0) {
      std::vector<std::pair<char*, char*>> spans;
      for (auto* n : live) spans.emplace_back(reinterpret_cast<char*>(n), reinterpret_cast<char*>(n) + n->size);
      std::sort(spans.begin(), spans.end());
      for (size_t k = 1; k < spans.size(); ++k) ASSERT_LE(spans[k - 1].second, spans[k].first) << "step " << step;
    }
  }
  for (auto* n : live) pool.Release(n);
  auto f = pool.Stats();
  // Once everything is released only the current page stays in use, and every page ever created is
  // either free or that one.
  EXPECT_EQ(f.pagesInUse, 1);  // only the current page
  EXPECT_EQ(f.freePages + f.pagesInUse, f.pagesCreated);
}

// Each kMaxRequest block takes a whole page. After two of them even a 10-byte request fails, and
// releasing one page is enough for it to succeed.
TEST(TMyMemAllotPool, ShouldReturnNothingWhenEveryPageIsTaken) {
  TMyMemAllotPool pool(1, 2);
  PoolNode* a = pool.Allocate(TMyMemAllotPool::kMaxRequest);
  PoolNode* b = pool.Allocate(TMyMemAllotPool::kMaxRequest);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool.Allocate(10), nullptr);
  pool.Release(a);
  EXPECT_NE(pool.Allocate(10), nullptr);
}

TEST(TMyRingMemPool, ShouldShowTheNewestLinesCutToTheSlotSize) {
  TMyRingMemPool ring(1000, 1000);
  for (int i = 1; i <= 1001; ++i) ring.Write("line " + std::to_string(i));
  auto lines = ring.Lines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 2");
  EXPECT_EQ(lines.back(), "line 1001");
  TMyRingMemPool small(50, 20);
  small.Write(std::string(150, 'x'));
  EXPECT_EQ(small.Lines().at(0).size(), 100u);
}

// Borrow(cursor) hands out the next node that is not lent out and moves that cursor on. Removing
// the node under the cursor moves the cursor off it, and a second Remove of it fails. With n[0]
// and n[1] still lent, Borrow gives nullptr.
TEST(TMyMemList, ShouldMoveCursorsOffARemovedNodeAndNeverLendItAgain) {
  PoolNode n[3];
  TMyMemList list;
  for (auto& x : n) list.Insert(&x);
  PoolNode* first = list.Borrow(0);
  EXPECT_EQ(first, &n[0]);
  EXPECT_EQ(list.Borrow(0), &n[1]);
  // Cursor 0 now points at n[2]; remove it.
  ASSERT_TRUE(list.Remove(&n[2]));
  EXPECT_FALSE(list.Remove(&n[2]));
  EXPECT_EQ(list.Borrow(0), nullptr);  // wrapped to n[0], still borrowed
  list.GiveBack(&n[0], 0);
  list.GiveBack(&n[1], 0);
  std::set<PoolNode*> seen;
  // Six borrow-and-return rounds see only n[0] and n[1]: the removed n[2] is never lent again.
  for (int i = 0; i < 6; ++i) {
    PoolNode* b = list.Borrow(0);
    if (b) {
      seen.insert(b);
      list.GiveBack(b, 0);
    }
  }
  EXPECT_EQ(seen, (std::set<PoolNode*>{&n[0], &n[1]}));
  EXPECT_EQ(list.Count(), 2);
  // Another cursor is independent of cursor 0.
  PoolNode* a = list.Borrow(0);
  EXPECT_NE(list.Borrow(1), nullptr);
  list.GiveBack(a, 0);
}

// The counts fit Taken as gets minus puts: three gets less one put gives 2. Preloaded nodes count
// in Total and come out first, in FIFO order.
TEST(TMyMemPool, ShouldKeepFifoOrderAndCounts) {
  PoolNode n[3];
  TMyMemPool q;
  q.Preload(&n[0]);
  q.Preload(&n[1]);
  EXPECT_EQ(q.Total(), 2);
  EXPECT_EQ(q.Get(), &n[0]);
  q.Put(&n[2]);
  EXPECT_EQ(q.Get(), &n[1]);
  EXPECT_EQ(q.Get(), &n[2]);
  EXPECT_EQ(q.Get(), nullptr);
  EXPECT_EQ(q.Taken(), 2);
  EXPECT_EQ(q.Queued(), 0);
}

// TakeAll returns the head of a chain linked through next, in put order, sets the count and leaves
// the queue empty. On an empty queue it gives nullptr and 0, and the queue goes on working
// afterwards.
TEST(TMyMemPool, ShouldHandOverTheWholeQueueAtOnceInOrder) {
  TMyMemPool q;
  PoolNode nodes[3];
  for (auto& n : nodes) q.Put(&n);
  int count = -1;
  PoolNode* first = q.TakeAll(&count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(q.Queued(), 0);
  EXPECT_EQ(q.Taken(), 0);  // three put without a get before, three taken now
  std::vector<PoolNode*> seen;
  for (PoolNode* n = first; n; n = n->next) seen.push_back(n);
  EXPECT_EQ(seen, (std::vector<PoolNode*>{&nodes[0], &nodes[1], &nodes[2]}));
  EXPECT_EQ(q.TakeAll(&count), nullptr);
  EXPECT_EQ(count, 0);
  q.Put(&nodes[1]);  // the queue works on after being emptied
  EXPECT_EQ(q.Get(), &nodes[1]);
}

// 900 blocks of 100 bytes fill more than one page. Releasing them in one batch must leave the same
// free and in-use page figures as releasing them one at a time, with the current page wholly free.
TEST(TMyMemAllotPool, ShouldReleaseABatchAsIfOneByOne) {
  // Two pools given the same blocks: released in one batch or one at a time, same figures.
  TMyMemAllotPool batch(3), single(3);
  std::vector<PoolNode*> a, b;
  for (int i = 0; i < 900; ++i) {  // spans more than one page
    a.push_back(batch.Allocate(100));
    b.push_back(single.Allocate(100));
  }
  batch.ReleaseMany(a.data(), a.size());
  for (PoolNode* n : b) single.Release(n);
  const auto x = batch.Stats(), y = single.Stats();
  EXPECT_EQ(x.freePages, y.freePages);
  EXPECT_EQ(x.pagesInUse, y.pagesInUse);
  EXPECT_EQ(x.currentPageFree, static_cast<int>(TMyMemAllotPool::kPageSize));
}
