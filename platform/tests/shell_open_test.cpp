// Opening a file with the desktop's viewer: the path reaches the opener as one argument, whatever
// it holds. A stand-in opener on PATH records what it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ShellOpen.h"

namespace {

namespace fs = std::filesystem;

TEST(ShellOpenTest, ShouldHandThePathToTheOpenerAsOneArgument) {
  const fs::path dir = fs::path(::testing::TempDir()) / "shell_open";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path seen = dir / "seen.txt";
  {
    std::ofstream opener(dir / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << ".tmp' && mv '" << seen.string()
           << ".tmp' '" << seen.string() << "'\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string oldPath = old ? old : "";
  ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  const std::string path = dir.string() + "/a notice $(touch injected) `touch x`;.html";
  const bool started = platform::ShellOpen(path);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(started);
  // The opener runs in the background: wait for what it recorded (generous bound).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1|" + path);
  EXPECT_FALSE(fs::exists("injected"));
  EXPECT_FALSE(fs::exists(dir / "injected"));
}

}  // namespace
