// The library exports exactly the checked-in signatures, finds its link library beside it, and
// needs nothing it does not name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Returns the command's output one entry per line, with trailing CR and LF stripped. An output
// line longer than 4095 bytes is split across entries. An empty result means popen failed or the
// command printed nothing.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  ::pclose(p);
  return out;
}

TEST(ExportsTest, ShouldExportExactlyTheListedSignatures) {
  std::vector<std::string> expected;
  std::ifstream f(KX_TRADE_EXPORTS);
  ASSERT_TRUE(f) << KX_TRADE_EXPORTS;
  for (std::string line; std::getline(f, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  std::vector<std::string> actual =
      Lines(std::string("nm -D --defined-only -C '") + KX_TRADE_LIBRARY + "' | cut -d' ' -f2- | LC_ALL=C sort");
  ASSERT_FALSE(actual.empty());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  for (const auto& s : missing) ADD_FAILURE() << "not exported: " << s;
  for (const auto& s : extra) ADD_FAILURE() << "exported but not listed: " << s;
}

TEST(ExportsTest, ShouldFindTheLinkLibraryBesideItself) {
  const auto dyn = Lines(std::string("readelf -d '") + KX_TRADE_LIBRARY + "'");
  bool runpath = false, needsLink = false;
  for (const auto& l : dyn) {
    // A RUNPATH of $ORIGIN lets the library find the link library in its own directory.
    if (l.find("(RUNPATH)") != std::string::npos && l.find("[$ORIGIN]") != std::string::npos) runpath = true;
    if (l.find("(NEEDED)") != std::string::npos && l.find("[libLinkManager.so]") != std::string::npos) needsLink = true;
    // Any RPATH entry fails the test, even when a RUNPATH is present.
    EXPECT_EQ(l.find("(RPATH)"), std::string::npos) << l;
  }
  EXPECT_TRUE(runpath);
  EXPECT_TRUE(needsLink);
}

}  // namespace
