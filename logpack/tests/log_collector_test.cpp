/*
 * Tests LogCollector's planning and copying: which of the day's files each source folder
 * contributes and in what order, how copying counts files it cannot read, and how it stops on
 * cancel.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestTree.h"
#include "logpack/LogCollector.h"

namespace kx::logpack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::Tree;

std::vector<std::string> Relatives(const CollectPlan& plan) {
  std::vector<std::string> out;
  for (const auto& f : plan.files) out.push_back(f.relative);
  return out;
}

TEST(LogCollectorTest, ShouldFormatTheDayAsEightDigits) {
  // Month and day are zero-padded to two digits, so March 7 gives 03 and 07.
  EXPECT_EQ(DayText(2026, 3, 7), "20260307");
  EXPECT_EQ(DayText(1999, 12, 31), "19991231");
}

// Only files whose names start with the day are planned, Tmp before Log and by name within each.
// Log subfolders named indexdeal or tmpPage, in any case, are searched at any depth. Chosen users'
// files are planned under MyUser/<folder>, and a user flagged 0 or with an unsafe folder is left
// out.
TEST(LogCollectorTest, ShouldPlanOnlyTheDaysFilesOfTheChosenSources) {
  struct Case {
    const char* name;
    Tree tree;
    std::vector<UserEntry> users;
    // Expected presence of Tmp and Log. A "Log/" entry in a tree creates an empty Log folder, so a
    // tree with only user files still counts as having Log.
    bool hasTmp, hasLog;
    std::vector<std::string> planned;
  } cases[] = {
      {"no folders", {{"Other/20260307.log", "x"}}, {}, false, false, {}},
      {"only log, other days ignored",
       {{"Log/20260307.log", "a"}, {"Log/20260306.log", "b"}, {"Log/x20260307.log", "c"}},
       {}, false, true, {"Log/20260307.log"}},
      {"tmp and log, in name order",
       {{"Tmp/20260307_b.dat", "1"}, {"Tmp/20260307_a.dat", "2"}, {"Log/20260307.txt", "3"}},
       {}, true, true, {"Tmp/20260307_a.dat", "Tmp/20260307_b.dat", "Log/20260307.txt"}},
      {"searched subfolders at any depth, others not",
       {{"Log/indexdeal/20260307.idx", "i"}, {"Log/tmpPage/indexdeal/20260307.p", "p"},
        {"Log/TMPPAGE/20260307.q", "q"}, {"Log/other/20260307.o", "o"}, {"Log/20260307dir/x.log", "d"}},
       {}, false, true,
       {"Log/TMPPAGE/20260307.q", "Log/indexdeal/20260307.idx", "Log/tmpPage/indexdeal/20260307.p"}},
      {"chosen users only, unsafe folders skipped",
       {{"Log/", ""}, {"Users/u1/Log/20260307.log", "1"}, {"Users/u2/Log/20260307.log", "2"}, {"Log2/20260307.log", "x"}},
       {{"One", "u1", 1}, {"Two", "u2", 0}, {"Bad", "../Log2", 1}}, false, true,
       {"MyUser/u1/Log/20260307.log"}},
  };
  for (const auto& c : cases) {
    TempFolder root;
    testing::WriteTree(root.path(), c.tree);
    // A fresh root for each case keeps one case's files out of the next plan.
    CollectPlan plan = LogCollector(root.path(), "20260307").Plan(c.users);
    EXPECT_EQ(plan.hasTmp, c.hasTmp) << c.name;
    EXPECT_EQ(plan.hasLog, c.hasLog) << c.name;
    EXPECT_EQ(Relatives(plan), c.planned) << c.name;
  }
}

TEST(LogCollectorTest, ShouldCountFilesThatCannotBeCopiedWithoutBlocking) {
  TempFolder root, staging;
  testing::WriteFile(root.path(), "Log/20260307_ok.log", "fine");
  // A pipe would block a reader forever; a dangling link cannot be opened.
  ASSERT_EQ(mkfifo((root / "Log/20260307_pipe.log").c_str(), 0600), 0);
  fs::create_symlink(root / "missing", root / "Log/20260307_link.log");
  CollectPlan plan = LogCollector(root.path(), "20260307").Plan({});
  // Both unusable entries are still planned; only copying finds that they cannot be used.
  ASSERT_EQ(plan.files.size(), 3u);
  CopyReport r = LogCollector::Copy(plan, staging.path(), nullptr);
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.failed, 2);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(testing::ReadFile(staging / "Log/20260307_ok.log"), "fine");
  // A failed file leaves no partial copy in the staging folder.
  EXPECT_FALSE(fs::exists(staging / "Log/20260307_pipe.log"));
}

TEST(LogCollectorTest, ShouldReportAnUnreadableFileAsFailed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  TempFolder root, staging;
  testing::WriteFile(root.path(), "Log/20260307.log", "secret");
  fs::permissions(root / "Log/20260307.log", fs::perms::none);
  CopyReport r = LogCollector::Copy(LogCollector(root.path(), "20260307").Plan({}), staging.path(), nullptr);
  EXPECT_EQ(r.copied, 0);
  EXPECT_EQ(r.failed, 1);
}

TEST(LogCollectorTest, ShouldStopCopyingWhenCancelled) {
  TempFolder root, staging;
  testing::WriteTree(root.path(), {{"Log/20260307_a.log", "a"}, {"Log/20260307_b.log", "b"}});
  // Created already set, so copying stops before its first file.
  platform::Event cancel(true, true);
  CopyReport r = LogCollector::Copy(LogCollector(root.path(), "20260307").Plan({}), staging.path(), &cancel);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.copied, 0);
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

}  // namespace
}  // namespace kx::logpack
