/*
 * Checks CZipImplement::Pack on real folders. Every file and folder must be stored under its
 * relative name, and the archive must pass both checking helpers. Cancelling, an unopenable target
 * or a missing source must each give their own code and leave no archive. A full disk must give
 * kErrWrite and remove the partial file.
 */
#include <gtest/gtest.h>

#include "TestTree.h"
#include "logpack/CZipImplement.h"

namespace kx::logpack {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::Tree;

TEST(ZipImplementTest, ShouldPackEveryFileAndFolderUnderItsRelativeName) {
  TempFolder src, out;
  // The tree mixes an empty file, incompressible random data, a highly compressible file, GBK
  // names and a folder without files.
  Tree tree = {
      {"Log/20260307.log", "line one\r\nline two\r\n"},
      {"Log/empty.log", ""},
      {"Tmp/20260307.dat", testing::RandomBytes(300 * 1024)},  // several write chunks, incompressible
      {"Tmp/big.txt", std::string(200 * 1024, 'z')},
      {"MyUser/\xd3\xc3\xbb\xa7/Log/20260307\xc8\xd5\xd6\xbe.log", "gbk names"},  // 用户 / 日志
      {"EmptyFolder/", ""},
  };
  testing::WriteTree(src.path(), tree);
  fs::path zip = out / "x.zip";
  CZipImplement packer(0);
  ASSERT_EQ(packer.Pack(src.path(), zip, nullptr), CZipImplement::kOk) << packer.Error();
  // The six folders are Log, Tmp, MyUser, the user folder under it, that folder's Log, and
  // EmptyFolder.
  EXPECT_EQ(packer.Entries(), 11);  // 5 files and 6 folders
  EXPECT_EQ(testing::UnzipTestProblems(zip), "");
  EXPECT_EQ(testing::ZipfileProblems(zip, tree), "");
}

TEST(ZipImplementTest, ShouldLeaveNoArchiveWhenCancelledOrFailing) {
  TempFolder src, out;
  testing::WriteTree(src.path(), {{"Log/a.log", "a"}, {"Log/b.log", "b"}});
  {
    // The event is already set when Pack starts, so Pack must report kCancelled and leave no c.zip
    // behind.
    platform::Event cancel(true, true);
    CZipImplement packer(0);
    EXPECT_EQ(packer.Pack(src.path(), out / "c.zip", &cancel), CZipImplement::kCancelled);
    EXPECT_FALSE(fs::exists(out / "c.zip"));
  }
  {
    CZipImplement packer(0);
    // The target's parent folders do not exist, so opening the archive fails and Error() carries a
    // reason.
    EXPECT_EQ(packer.Pack(src.path(), out / "no/such/folder/c.zip", nullptr), CZipImplement::kErrOpen);
    EXPECT_FALSE(packer.Error().empty());
  }
  {
    CZipImplement packer(0);
    // A missing source folder fails the listing, and no d.zip is created.
    EXPECT_EQ(packer.Pack(src / "missing", out / "d.zip", nullptr), CZipImplement::kErrList);
    EXPECT_FALSE(fs::exists(out / "d.zip"));
  }
}

TEST(ZipImplementTest, ShouldReportAFullDiskAndRemoveThePartialArchive) {
  // A 256k tmpfs cannot hold 600 KiB of random data, which does not compress.
  testing::SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempFolder src;
  testing::WriteTree(src.path(), {{"Log/a.log", testing::RandomBytes(600 * 1024)}});
  fs::path zip = disk.path() / "x.zip";
  CZipImplement packer(0);
  EXPECT_EQ(packer.Pack(src.path(), zip, nullptr), CZipImplement::kErrWrite);
  // The partial archive written before the disk filled must be deleted.
  EXPECT_FALSE(fs::exists(zip));
}

}  // namespace
}  // namespace kx::logpack
