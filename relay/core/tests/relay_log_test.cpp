// Day log files: appended, rolled over at midnight, readable after a kill.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RelayFixture.h"

using namespace kx::relay;

namespace {
// Reads the file as raw bytes, so CRLF endings and any NUL bytes left in the file show up in the
// comparisons.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

class RelayLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/relaylogXXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place; each test gets its own log root, which
    // TearDown removes.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Path of one day's log, for example File("20260302") gives dir_ +
  // "/CTALog/System/20260302.Log".
  std::string File(const char* day) { return dir_ + "/CTALog/System/" + day + ".Log"; }
  std::string dir_;
  // Local time starts ten milliseconds before midnight, so the first test only needs to set the
  // next day to roll over.
  platform::ManualClock clock_{5000, {2026, 3, 2, 23, 59, 59, 990, 1}};
};

TEST_F(RelayLogTest, ShouldWriteLinesWithTimeAndRollOverAtMidnight) {
  RelayContext ctx(clock_);
  TMyThread_Log log(ctx, dir_);
  ctx.Log(" first");
  log.Drain();
  // Crosses midnight between two lines, so each line must land in the file of its own day.
  clock_.SetLocal({2026, 3, 3, 0, 0, 0, 5, 2});
  ctx.Log(" second");
  log.Drain();
  log.Stop();
  EXPECT_EQ(Read(File("20260302")), "23:59:59 990 first\r\n");  // ends exactly at its last byte
  EXPECT_EQ(Read(File("20260303")), "00:00:00 005 second\r\n");
}

// Three runs share one file: a clean run, a run killed mid-write that left a line plus 5000 NUL
// bytes, and a restart that must append after the last real line.
TEST_F(RelayLogTest, ShouldAppendAfterARestartAndAfterAKilledRun) {
  clock_.SetLocal({2026, 3, 2, 9, 0, 0, 0, 1});
  {
    RelayContext ctx(clock_);
    TMyThread_Log log(ctx, dir_);
    ctx.Log(" one");
    log.Stop();
  }
  // A run that was killed leaves the mapping's zero-filled tail behind.
  {
    std::ofstream out(File("20260302"), std::ios::binary | std::ios::app);
    out << "09:00:00 000 two\r\n" << std::string(5000, '\0');
  }
  {
    RelayContext ctx(clock_);
    TMyThread_Log log(ctx, dir_);
    ctx.Log(" three");
    log.Stop();
  }
  EXPECT_EQ(Read(File("20260302")), "09:00:00 000 one\r\n09:00:00 000 two\r\n09:00:00 000 three\r\n");
}

TEST_F(RelayLogTest, ShouldGrowTheMappingForManyLines) {
  clock_.SetLocal({2026, 3, 2, 9, 0, 0, 0, 1});
  RelayContext ctx(clock_);
  TMyThread_Log log(ctx, dir_);
  const std::string line(1000, 'x');
  size_t expected = 0;
  for (int i = 0; i < 3000; ++i) {
    ctx.Log(line);
    // Each line costs 12 bytes of "HH:MM:SS mmm" prefix, 1000 bytes of text and 2 bytes of CRLF,
    // so 3000 lines give 3,042,000 bytes.
    expected += 12 + line.size() + 2;
    // Draining every 100 lines writes in batches, so the mapping has to grow many times during the
    // run.
    if (i % 100 == 0) log.Drain();
  }
  log.Stop();
  EXPECT_EQ(Read(File("20260302")).size(), expected);
}

TEST_F(RelayLogTest, ShouldSayHowManyLinesWereLostWhenTheFolderCannotBeWritten) {
  clock_.SetLocal({2026, 3, 2, 9, 0, 0, 0, 1});
  RelayContext ctx(clock_);
  TMyThread_Log log(ctx, dir_);
  // A plain file in place of the folder makes the day's log impossible to open.
  std::filesystem::remove_all(dir_ + "/CTALog/System");
  { std::ofstream block(dir_ + "/CTALog/System"); }  // a file where the folder should be
  ctx.Log(" lost");
  log.Drain();
  std::filesystem::remove(dir_ + "/CTALog/System");
  clock_.Advance(2000);
  ctx.Log(" kept");
  log.Drain();
  log.Stop();
  std::string text = platform::GbkToUtf8(Read(File("20260302")));
  EXPECT_NE(text.find(" kept"), std::string::npos);
  // After the folder is back, the written text must report exactly one lost line.
  EXPECT_NE(text.find("丢失日志行数：1"), std::string::npos);
}

TEST_F(RelayLogTest, ShouldCountLinesLostToAFullDiskAndKeepRunning) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  std::string mnt = dir_ + "/small";
  std::filesystem::create_directories(mnt);
  // A 1200 KiB tmpfs; the 1100 KiB filler written below leaves too little room for the next day's
  // reservation.
  if (std::system(("mount -t tmpfs -o size=1200k tmpfs " + mnt + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount tmpfs here";
  {
    clock_.SetLocal({2026, 3, 2, 9, 0, 0, 0, 1});
    RelayContext ctx(clock_);
    TMyThread_Log log(ctx, mnt);
    ctx.Log(" day one");
    log.Drain();
    // Fill the disk so that the next day's file cannot reserve its 1 MiB.
    const std::string filler = mnt + "/filler";
    std::system(("dd if=/dev/zero of=" + filler + " bs=100k count=11 2>/dev/null").c_str());
    clock_.SetLocal({2026, 3, 3, 9, 0, 0, 0, 2});
    ctx.Log(" day two");
    log.Drain();
    EXPECT_GE(ctx.logLinesLost.load(), 1u);  // the line, and the line saying so, are counted
    // Room again: the relay goes on writing and says how many lines it lost.
    std::filesystem::remove(filler);
    clock_.Advance(2000);
    ctx.Log(" day two again");
    log.Drain();
    log.Stop();
    EXPECT_EQ(Read(mnt + "/CTALog/System/20260302.Log"), "09:00:00 000 day one\r\n");
    const std::string day2 = platform::GbkToUtf8(Read(mnt + "/CTALog/System/20260303.Log"));
    // The line logged while the disk was full must be missing from the file, not written late.
    EXPECT_EQ(day2.find("day two\r\n"), std::string::npos) << day2;
    EXPECT_NE(day2.find(" day two again"), std::string::npos) << day2;
    EXPECT_NE(day2.find("丢失日志行数："), std::string::npos) << day2;
  }
  // Unmounts only after the block has ended, so the log objects are destroyed before the file
  // system goes away.
  std::system(("umount " + mnt).c_str());
}
