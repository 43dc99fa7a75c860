/*
 * Checks that four threads encrypting the same log line through one shared, keyed cipher all get
 * the result computed beforehand on a single thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cipher/EngineCipher.h"

namespace kx::cipher {
namespace {

// Log writers of several threads share one cipher object; ECB only reads it.
TEST(BlockCipherConcurrentTest, ShouldGiveEachThreadTheSameEcbResultsFromOneObject) {
  CBlockCipher cipher;
  ASSERT_EQ(InitEngineCipher(cipher), kCipherOk);
  uint8_t want[64];
  // 21 chars pad to 32 bytes, since 21 + 2 fits in two blocks.
  ASSERT_EQ(EncipherLogLine(cipher, "a line of the day log", 21, want, sizeof want), 32);
  std::atomic<bool> go{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        uint8_t out[64];
        if (EncipherLogLine(cipher, "a line of the day log", 21, out, sizeof out) != 32 ||
            std::memcmp(out, want, 32) != 0) {
          mismatches.fetch_add(1);
        }
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kx::cipher
