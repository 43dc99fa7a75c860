/*
 * Checks that a whole file is read only when it is a regular file within the size limit, and that
 * the output ends up empty on every other result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/WholeFile.h"

using namespace platform;

TEST(WholeFileTest, ShouldReadRegularFilesWithinTheLimitOnly) {
  char tmpl[] = "/tmp/kx_whole_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::ofstream(dir + "/f", std::ios::binary) << std::string("ab\0cd", 5);
  std::ofstream(dir + "/empty", std::ios::binary);
  // A size equal to max is accepted while one byte more gives kTooLarge. A path below a regular
  // file counts as missing, a directory is unreadable, and an embedded NUL byte is kept.
  struct Case { std::string path; size_t max; ReadFileResult want; std::string bytes; } cases[] = {
      {dir + "/f", 5, ReadFileResult::kOk, std::string("ab\0cd", 5)},
      {dir + "/empty", 0, ReadFileResult::kOk, ""},
      {dir + "/f", 4, ReadFileResult::kTooLarge, ""},
      {dir + "/none", 100, ReadFileResult::kMissing, ""},
      {dir + "/f/below", 100, ReadFileResult::kMissing, ""},
      {dir, 100, ReadFileResult::kUnreadable, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows that the output is cleared whenever the read does not succeed.
    std::string out = "stale";
    EXPECT_EQ(ReadWholeFile(c.path, c.max, &out), c.want) << c.path;
    EXPECT_EQ(out, c.bytes) << c.path;
  }
  std::filesystem::remove_all(dir);
}
