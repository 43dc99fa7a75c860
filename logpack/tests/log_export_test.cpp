/*
 * End-to-end tests of RunExport on real folders: which files land in the archive and under which
 * names, and what result and status each case reports. They also check that the target folder
 * holds only the archive, or is unchanged, after nothing to copy, copy failures, unwritable
 * targets, a full disk and cancellation. Archives are checked with unzip -t and against an
 * expected tree with the Python checker.
 */
#include <gtest/gtest.h>

#include "LogPackTexts.h"
#include "TestTree.h"
#include "logpack/LogExport.h"

namespace kx::logpack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::Tree;

constexpr char kDay[] = "20260307";

// A program folder with logs and a separate target folder, as the dialog would use them.
class LogExportTest : public ::testing::Test {
 protected:
  // Writes into the fixture's single program folder, so files from earlier calls in the same test
  // stay and are planned again.
  ExportOutcome Export(const Tree& logs, std::vector<UserEntry> users, const fs::path& archive) {
    testing::WriteTree(program_.path(), logs);
    ExportRequest req;
    req.programFolder = program_.path();
    req.dayText = kDay;
    req.users = std::move(users);
    req.archivePath = archive;
    // No wait between entries, so packing runs at full speed.
    req.entryWaitMs = 0;
    platform::Event cancel(true, false);
    return RunExport(req, cancel);
  }
  // Names in the target folder, to show nothing was left behind.
  std::vector<std::string> TargetNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(target_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder program_, target_;
};

// Tmp or Log must exist for anything to be planned, even when user folders have files. User files
// go under MyUser/<folder>, and a user flagged 0 is left out.
TEST_F(LogExportTest, ShouldArchiveExactlyTheDaysFilesOfTheChosenSources) {
  struct Case {
    const char* name;
    Tree logs;
    std::vector<UserEntry> users;
    int result;
    const char* status;
    Tree archived;  // empty: no archive
  } cases[] = {
      {"no log folders", {{"Users/u1/Log/20260307.log", "u"}}, {{"U", "u1", 1}}, kResultNothing, text::kNothingToCopy, {}},
      {"no file of the day", {{"Log/20260306.log", "old"}, {"Tmp/x.dat", "x"}}, {}, kResultNothing, text::kNothingToCopy, {}},
      {"only Log has files",
       {{"Log/20260307.log", "log"}, {"Tmp/20260306.dat", "old"}}, {}, kResultExported, text::kExportDone,
       {{"Log/20260307.log", "log"}}},
      {"every source, cleared user left out",
       {{"Tmp/20260307.dat", "tmp"}, {"Log/20260307.log", "log"}, {"Log/indexdeal/20260307.i", "idx"},
        {"Users/u1/Log/20260307_1.log", "one"}, {"Users/u2/Log/20260307_2.log", "two"}},
       {{"One", "u1", 1}, {"Two", "u2", 0}}, kResultExported, text::kExportDone,
       {{"Tmp/20260307.dat", "tmp"}, {"Log/20260307.log", "log"}, {"Log/indexdeal/20260307.i", "idx"},
        {"MyUser/u1/Log/20260307_1.log", "one"}}},
      {"gbk user folder and file names",
       {{"Log/", ""}, {"Users/\xd5\xc5\xc8\xfd/Log/20260307\xbd\xbb\xd2\xd7.log", "trade"}},  // 张三 / 交易
       {{"\xd5\xc5\xc8\xfd", "\xd5\xc5\xc8\xfd", 1}}, kResultExported, text::kExportDone,
       {{"MyUser/\xd5\xc5\xc8\xfd/Log/20260307\xbd\xbb\xd2\xd7.log", "trade"}}},
  };
  // Fresh folders for each case, so archives and leftovers from one case cannot affect another.
  for (const auto& c : cases) {
    TempFolder program, target;
    testing::WriteTree(program.path(), c.logs);
    ExportRequest req{program.path(), kDay, c.users, target / "LogPack.zip", 0};
    platform::Event cancel(true, false);
    ExportOutcome o = RunExport(req, cancel);
    EXPECT_EQ(o.result, c.result) << c.name << ": " << o.detail;
    EXPECT_EQ(o.status, c.status) << c.name;
    fs::path zip = target / "LogPack.zip";
    if (c.archived.empty()) {
      // No archive must also mean no staging folder or temporary file is left behind.
      EXPECT_TRUE(fs::is_empty(target.path())) << c.name;
      continue;
    }
    ASSERT_TRUE(fs::exists(zip)) << c.name;
    EXPECT_EQ(testing::UnzipTestProblems(zip), "") << c.name;
    EXPECT_EQ(testing::ZipfileProblems(zip, c.archived), "") << c.name;
    // The staging folder is gone: only the archive is left in the target folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), fs::directory_iterator()), 1) << c.name;
  }
}

TEST_F(LogExportTest, ShouldNeverWriteIntoOrRemoveAFolderOfTheUser) {
  // Folders named as the old staging folder would have been: the base name of the archive,
  // and the whole target folder for a name as short as its extension.
  Tree mine = {{"LogPack/keep.txt", "keep"}, {"a/keep.txt", "keep"}};
  testing::WriteTree(target_.path(), mine);
  Tree logs = {{"Log/20260307.log", "log"}};
  // ".zip" is a non-empty file name, so RunExport accepts it as an archive name.
  for (const char* name : {"LogPack.zip", "a.b", ".zip"}) {
    ExportOutcome o = Export(logs, {}, target_ / name);
    EXPECT_EQ(o.result, kResultExported) << name << ": " << o.detail;
    EXPECT_EQ(testing::ZipfileProblems(target_ / name, logs), "") << name;
  }
  EXPECT_EQ(testing::ReadFile(target_ / "LogPack/keep.txt"), "keep");
  EXPECT_EQ(testing::ReadFile(target_ / "a/keep.txt"), "keep");
  // The three archives sit beside the untouched user folders, with no staging or temporary names
  // left.
  EXPECT_EQ(TargetNames(), (std::vector<std::string>{".zip", "LogPack", "LogPack.zip", "a", "a.b"}));
}

TEST_F(LogExportTest, ShouldReplaceAnExistingArchiveOnlyWhenTheNewOneIsComplete) {
  testing::WriteFile(target_.path(), "LogPack.zip", "older archive");
  // With nothing of the day to copy, RunExport returns before any file is made, so the older
  // archive is untouched.
  ExportOutcome nothing = Export({{"Log/20260306.log", "old"}}, {}, target_ / "LogPack.zip");
  EXPECT_EQ(nothing.result, kResultNothing);
  EXPECT_EQ(testing::ReadFile(target_ / "LogPack.zip"), "older archive");

  ExportOutcome done = Export({{"Log/20260307.log", "new"}}, {}, target_ / "LogPack.zip");
  EXPECT_EQ(done.result, kResultExported) << done.detail;
  EXPECT_EQ(testing::ZipfileProblems(target_ / "LogPack.zip", {{"Log/20260307.log", "new"}}), "");
  // The rename replaced the old archive in place, and no temporary file remains.
  EXPECT_EQ(TargetNames(), std::vector<std::string>{"LogPack.zip"});
}

TEST_F(LogExportTest, ShouldNotReportSuccessWhenFilesCouldNotBeCopied) {
  testing::WriteFile(program_.path(), "Log/20260307_ok.log", "ok");
  // A dangling link is planned but cannot be copied, giving one copied file and one failed file.
  fs::create_symlink(program_ / "gone", program_ / "Log/20260307_gone.log");
  ExportOutcome some = Export({}, {}, target_ / "x.zip");
  EXPECT_EQ(some.result, kResultFailed);
  // kIncompletePrefix followed by the failed count, here 1.
  EXPECT_EQ(some.status, std::string(text::kIncompletePrefix) + "1");
  EXPECT_EQ(some.copied, 1);
  // What could be read is still kept for the user.
  EXPECT_EQ(testing::ZipfileProblems(target_ / "x.zip", {{"Log/20260307_ok.log", "ok"}}), "");

  fs::remove(program_ / "Log/20260307_ok.log");
  fs::remove(target_ / "x.zip");
  // Only the dangling link is left, so nothing is copied and RunExport fails before creating any
  // temporary file.
  ExportOutcome none = Export({}, {}, target_ / "x.zip");
  EXPECT_EQ(none.result, kResultFailed);
  EXPECT_EQ(none.copied, 0);
  EXPECT_TRUE(fs::is_empty(target_.path()));
}

TEST_F(LogExportTest, ShouldFailClearlyWhenTheTargetCannotBeWritten) {
  testing::WriteFile(target_.path(), "file", "not a folder");
  fs::create_directories(target_ / "folder.zip/inside");
  struct Case {
    const char* name;
    fs::path archive;
  } cases[] = {
      {"missing folder", target_ / "no/such/x.zip"},
      {"parent is a file", target_ / "file/x.zip"},
      {"archive path is a folder", target_ / "folder.zip"},
  };
  // A missing folder or a file as parent stops RunExport at the staging folder. An archive path
  // that is a non-empty folder lets packing finish, and the export then fails at the rename.
  for (const auto& c : cases) {
    ExportOutcome o = Export({{"Log/20260307.log", "log"}}, {}, c.archive);
    EXPECT_EQ(o.result, kResultFailed) << c.name;
    EXPECT_EQ(o.status, text::kExportFailed) << c.name;
    EXPECT_FALSE(o.detail.empty()) << c.name;
  }
  // The failed rename must leave the existing folder and its contents in place.
  EXPECT_TRUE(fs::is_directory(target_ / "folder.zip/inside"));
  EXPECT_EQ(TargetNames(), (std::vector<std::string>{"file", "folder.zip"}));
}

TEST_F(LogExportTest, ShouldFailClearlyOnAReadOnlyTargetFolder) {
  // Root writes through permission bits, so only a read-only file system shows this.
  testing::SmallDisk disk("64k", /*readOnly=*/true);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a read-only tmpfs needs root";
  // Creating the staging folder fails on the read-only disk, so the detail names that folder.
  ExportOutcome o = Export({{"Log/20260307.log", "log"}}, {}, disk.path() / "x.zip");
  EXPECT_EQ(o.result, kResultFailed);
  EXPECT_EQ(o.status, text::kExportFailed);
  EXPECT_FALSE(o.detail.empty());
}

TEST_F(LogExportTest, ShouldFailWithoutLeavingFilesWhenTheDiskFills) {
  testing::SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  testing::WriteFile(disk.path(), "LogPack.zip", "older archive");
  // Two 150 KiB files that deflate cannot shrink are more than the 256k disk can hold beside the
  // older archive, so copying or packing runs out of space.
  ExportOutcome o = Export({{"Log/20260307_a.log", testing::RandomBytes(150 * 1024, 1)},
                            {"Log/20260307_b.log", testing::RandomBytes(150 * 1024, 2)}},
                           {}, disk.path() / "LogPack.zip");
  EXPECT_EQ(o.result, kResultFailed) << o.detail;
  EXPECT_NE(o.status, text::kExportDone);
  // The older archive survives because only a finished temporary file is ever renamed onto it.
  EXPECT_EQ(testing::ReadFile(disk.path() / "LogPack.zip"), "older archive");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk.path())) left.push_back(e.path().filename().string());
  // The staging folder and the temporary file are both removed after the failure.
  EXPECT_EQ(left, std::vector<std::string>{"LogPack.zip"});
}

TEST_F(LogExportTest, ShouldLeaveNothingBehindWhenCancelled) {
  testing::WriteTree(program_.path(), {{"Log/20260307.log", "log"}});
  testing::WriteFile(target_.path(), "x.zip", "older archive");
  ExportRequest req{program_.path(), kDay, {}, target_ / "x.zip", 0};
  // Created already set, so the export is cancelled during copying.
  platform::Event cancel(true, true);
  ExportOutcome o = RunExport(req, cancel);
  EXPECT_TRUE(o.cancelled);
  EXPECT_EQ(o.result, kResultNone);
  // A cancel reports neither a status text nor a result, unlike a failure.
  EXPECT_EQ(o.status, "");
  EXPECT_EQ(TargetNames(), std::vector<std::string>{"x.zip"});
  EXPECT_EQ(testing::ReadFile(target_ / "x.zip"), "older archive");
}

}  // namespace
}  // namespace kx::logpack
