// One running copy per folder: the lock file decides who is first, and a later start reaches
// the first through its local socket.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/SingleInstance.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx-single-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    lock_ = dir_ + "/OrderRelay.lock";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_, lock_;
};

TEST_F(SingleInstanceTest, ShouldLetOnlyOneHolderAtATime) {
  auto first = std::make_unique<platform::SingleInstance>();
  ASSERT_EQ(first->Take(lock_), platform::SingleInstance::kFirst);
  platform::SingleInstance second;
  EXPECT_EQ(second.Take(lock_), platform::SingleInstance::kOther);
  first.reset();  // the holder ends: the next start is first again
  platform::SingleInstance third;
  EXPECT_EQ(third.Take(lock_), platform::SingleInstance::kFirst);
  platform::SingleInstance nowhere;
  std::string err;
  EXPECT_EQ(nowhere.Take(dir_ + "/missing/OrderRelay.lock", &err), platform::SingleInstance::kFailed);
  EXPECT_FALSE(err.empty());
}

TEST_F(SingleInstanceTest, ShouldBringTheFirstForwardWhenAskedByALaterStart) {
  platform::SingleInstance first;
  ASSERT_EQ(first.Take(lock_), platform::SingleInstance::kFirst);
  std::atomic<int> raised{0};
  std::string err;
  ASSERT_TRUE(first.Listen([&] { ++raised; }, &err)) << err;
  EXPECT_TRUE(platform::SingleInstance::AskToRaise(lock_, 5000));
  EXPECT_TRUE(platform::SingleInstance::AskToRaise(lock_, 5000));
  EXPECT_EQ(raised.load(), 2);
  EXPECT_EQ(first.raises(), 2);
  // Another folder is another program: its request reaches nobody.
  EXPECT_FALSE(platform::SingleInstance::AskToRaise(dir_ + "/other.lock", 100));
  EXPECT_EQ(raised.load(), 2);
}

TEST_F(SingleInstanceTest, ShouldGiveUpAskingWhenNobodyListens) {
  platform::SingleInstance holder;  // holds the lock but never listens (still starting)
  ASSERT_EQ(holder.Take(lock_), platform::SingleInstance::kFirst);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::SingleInstance::AskToRaise(lock_, 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "bounded by its time-out";
}

}  // namespace
