/*
 * Checks the generated GBK message constants against a tab-separated UTF-8 table: each line that
 * is not a comment holds a constant's name, a tab and its text, and converting that text to GBK
 * must give the constant's bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/Encoding.h"
#include "relay/config/RelayConfigTexts.h"

namespace {

// Every generated GBK text must be what iconv makes of the table's UTF-8 line.
TEST(RelayConfigTextsTest, ShouldMatchTheTableThroughIconv) {
  std::map<std::string, std::string> table;
  std::ifstream in(KX_RELAY_CONFIG_TEXTS);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are skipped, and any other line without a tab fails
    // the test.
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // A repeated name keeps its last line.
    table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  namespace t = kx::relay::config_text;
  struct Case { const char* name; const char* gbk; } cases[] = {
      {"kReadError", t::kReadError},
      {"kPasswordThirdWrong", t::kPasswordThirdWrong},
      {"kClientConnected", t::kClientConnected},
      {"kNewStartupMismatch", t::kNewStartupMismatch},
      {"kSavePasswords", t::kSavePasswords},
      {"kYes", t::kYes},
      {"kLinksClosing", t::kLinksClosing},
      {"kAddressTooLong", t::kAddressTooLong},
      {"kBuiltInKeyPasswords", t::kBuiltInKeyPasswords},
  };
  for (const auto& c : cases) {
    // A name absent from the table fails its case before any conversion is compared.
    ASSERT_TRUE(table.count(c.name)) << c.name;
    EXPECT_EQ(platform::Utf8ToGbk(table[c.name]), c.gbk) << c.name;
  }
  EXPECT_EQ(std::string(t::kReadError), "\xb6\xc1\xc8\xa1\xb4\xed\xce\xf3\xa3\xa1");  // 读取错误！
}

}  // namespace
