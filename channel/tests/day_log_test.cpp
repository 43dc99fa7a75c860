// The enciphered day log, read back with OpenSSL.
#include <filesystem>

#include "ChannelFixture.h"
#include "DayLog.h"

namespace kx::channel::testing {
namespace {

// Names the file from the clock's local year, month and day under a Tmp folder below the given
// root, which DayLog creates when missing. Each line is prefixed with hours, minutes and seconds,
// a four-digit field, and then two spaces.
TEST(DayLogTest, ShouldWriteLinesThatOpenSslDeciphersIntoItsCreatedFolder) {
  TempDir dir;
  platform::ManualClock clock(1000, {2026, 3, 4, 5, 6, 7, 89, 3});
  DayLog log(dir.path() + "/prog", &clock);
  log.Line("first");
  log.Printf("flag:%d %s", 2, "second");
  std::string path = log.PathFor(clock.Local());
  EXPECT_EQ(path, dir.path() + "/prog/Tmp/20260304.log");
  ASSERT_TRUE(std::filesystem::exists(path)) << "the folder is made when missing";
  // Printf formats like printf, so the two calls leave one line each, in order.
  EXPECT_EQ(DecipherLog(path), (std::vector<std::string>{"05:06:07:0089  first", "05:06:07:0089  flag:2 second"}));
}

TEST(DayLogTest, ShouldCutLongLinesAndPadEveryLengthToWholeBlocks) {
  TempDir dir;
  platform::ManualClock clock;
  DayLog log(dir.path(), &clock);
  const size_t prefix = std::string("09:00:00:0000  ").size();
  // With a prefix of 15, the last three lengths give lines of 1022, 1023 and 3015 characters, and
  // all three must come back cut to 1022. Length 0 leaves the bare prefix.
  std::vector<size_t> lengths = {0, 1, 14 - prefix + 15, 1022 - prefix, 1023 - prefix, 3000};
  for (size_t n : lengths) log.Line(std::string(n, 'x').c_str());
  std::vector<std::string> lines = DecipherLog(log.PathFor(clock.Local()));
  ASSERT_EQ(lines.size(), lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    EXPECT_EQ(lines[i].size(), std::min<size_t>(prefix + lengths[i], 1022)) << "line " << i;
  std::ifstream in(log.PathFor(clock.Local()), std::ios::binary | std::ios::ate);
  // Each line is padded to whole 16-byte blocks, so the file size must be a multiple of 16.
  EXPECT_EQ(static_cast<size_t>(in.tellg()) % 16, 0u);
}

TEST(DayLogConcurrentTest, ShouldNeverInterleaveTheBlocksOfTwoLines) {
  TempDir dir;
  platform::ManualClock clock;
  DayLog log(dir.path(), &clock);
  // The writers spin until go is set, so their Printf calls overlap as much as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) log.Printf("writer %d line %d %s", t, i, std::string(static_cast<size_t>(i % 70), 'a' + t).c_str());
    });
  go = true;
  for (auto& w : writers) w.join();
  std::vector<std::string> lines = DecipherLog(log.PathFor(clock.Local()));
  // Four writers of 200 lines each.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) {
    int t = -1, i = -1;
    // Parsing starts past the 15-character time prefix, so a line whose blocks mixed with
    // another's would not parse.
    ASSERT_EQ(std::sscanf(l.c_str() + 15, "writer %d line %d", &t, &i), 2) << l;
    std::string tail = l.substr(l.rfind(' ') + 1);
    // When i % 70 is zero the filler is empty and the last word is the line number, so only the
    // other lines get the tail check.
    if (i % 70) {
      EXPECT_EQ(tail, std::string(static_cast<size_t>(i % 70), static_cast<char>('a' + t))) << l;
    }
  }
}

}  // namespace
}  // namespace kx::channel::testing
