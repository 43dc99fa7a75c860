/*
 * Checks behaviour under concurrency. A pack cancelled from another thread must stop and leave no
 * archive, and a log that is being appended to during export must be archived as a consistent
 * prefix of what was written.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "TestTree.h"
#include "logpack/CZipImplement.h"
#include "logpack/LogExport.h"
#include "platform/Thread.h"

namespace kx::logpack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::Tree;

TEST(ZipImplementConcurrentTest, ShouldStopBetweenEntriesWhenCancelledFromAnotherThread) {
  TempFolder src, out;
  Tree tree;
  for (int i = 0; i < 60; ++i) tree["Log/" + std::to_string(1000 + i) + ".log"] = "x";
  testing::WriteTree(src.path(), tree);
  platform::Event cancel(true, false);
  platform::Event started(true, false);
  int rc = 99;
  CZipImplement packer(20);  // 60 entries take well over a second, the cancel comes at once
  {
    platform::Thread t;
    t.Start([&] {
      started.Set();
      rc = packer.Pack(src.path(), out / "x.zip", &cancel);
    });
    // Waiting for `started` makes the cancel arrive while Pack is running, not before the thread
    // begins.
    started.Wait();
    cancel.Set();
  }
  EXPECT_EQ(rc, CZipImplement::kCancelled);
  EXPECT_FALSE(fs::exists(out / "x.zip"));
}

TEST(LogExportConcurrentTest, ShouldArchiveAConsistentCopyOfALogStillBeingWritten) {
  TempFolder program, target;
  fs::path log = program / "Log/20260307.log";
  testing::WriteFile(program.path(), "Log/20260307.log", "");
  platform::Event started(true, false);
  std::atomic<bool> stop{false};
  platform::Thread writer;
  writer.Start([&] {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    for (int i = 0; !stop.load(); ++i) {
      out << "12:00:00 000 line " << i << "\r\n";
      out.flush();
      // After 201 lines the log is surely non-empty, so every export round has something to copy.
      if (i == 200) started.Set();
    }
  });
  started.Wait();
  std::vector<std::string> archived;
  for (int round = 0; round < 3; ++round) {
    fs::path zip = target / ("r" + std::to_string(round) + ".zip");
    platform::Event cancel(true, false);
    ExportOutcome o = RunExport({program.path(), "20260307", {}, zip, 0}, cancel);
    ASSERT_EQ(o.result, kResultExported) << o.detail;
    EXPECT_EQ(testing::UnzipTestProblems(zip), "");
    std::string out;
    ASSERT_EQ(testing::Run("unzip -p '" + zip.string() + "' Log/20260307.log", &out), 0);
    archived.push_back(out);
  }
  stop = true;
  writer.Stop();
  std::string final = testing::ReadFile(log);
  for (const auto& a : archived) {
    EXPECT_GT(a.size(), 0u);
    // The writer only appends, so each archived copy must equal the start of the final file; a
    // torn or mixed copy would differ.
    EXPECT_EQ(final.compare(0, a.size(), a), 0) << "the archived log is not what was written";
  }
}

}  // namespace
}  // namespace kx::logpack
