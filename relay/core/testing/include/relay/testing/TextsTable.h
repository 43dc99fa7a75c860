// Each relay component keeps its texts as UTF-8 lines "name<TAB>text" in a table from which a
// header of GBK bytes is generated; the committed header must not drift from the table.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/Encoding.h"

namespace kx::relay::testing {

// `header` maps each constant's name to its bytes. Every row of the table must be there with the
// conversion of its text, and every constant must have a row.
inline void ExpectHeaderMatchesTable(const std::string& tablePath, const std::map<std::string, std::string>& header) {
  std::ifstream in(tablePath);
  ASSERT_TRUE(in) << tablePath;
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    const auto it = header.find(name);
    ASSERT_NE(it, header.end()) << name << " is in the table but not checked here";
    EXPECT_EQ(it->second, platform::Utf8ToGbk(line.substr(tab + 1))) << name;
    ++rows;
  }
  EXPECT_EQ(rows, header.size()) << "a text of the header is missing from the table";
}

}  // namespace kx::relay::testing
