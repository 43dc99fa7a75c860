/*
 * Checks the GBK text constants of the windows against the UTF-8 table file named by
 * KX_RELAY_UI_TEXTS. The table is read into a name-to-text map, and a sample of constants must
 * each equal the conversion of their table entry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/Encoding.h"
#include "relay/ui/UiTexts.h"

namespace {

// The generated header must be what iconv makes of each line of the table, so the windows
// show exactly the texts in it.
TEST(RelayUiTextsTest, ShouldMatchTheTableThroughIconv) {
  std::map<std::string, std::string> table;
  std::ifstream in(KX_RELAY_UI_TEXTS);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are skipped; any other line without a tab fails the
    // test at once, naming the line.
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // The text is everything after the first tab. A name listed twice keeps its last text.
    table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  namespace t = kx::relay::ui_text;
  struct Case { const char* name; const char* gbk; } cases[] = {
      {"kAppTitle", t::kAppTitle},           {"kColWorkTime", t::kColWorkTime},
      {"kStartupSet", t::kStartupSet},       {"kStartupNotSet", t::kStartupNotSet},
      {"kConfirmExit", t::kConfirmExit},     {"kSearchPrompt", t::kSearchPrompt},
      {"kColServerIp", t::kColServerIp},     {"kExit", t::kExit},
      {"kNoTyping", t::kNoTyping},           {"kLabelProfitMode", t::kLabelProfitMode},
  };
  for (const auto& c : cases) {
    // The presence check comes first because table[] on a missing name would quietly insert an
    // empty text.
    ASSERT_TRUE(table.count(c.name)) << c.name;
    EXPECT_EQ(platform::Utf8ToGbk(table[c.name]), c.gbk) << c.name;
  }
  EXPECT_EQ(std::string(t::kConfirmExit), "\xc8\xb7\xb6\xa8\xd2\xaa\xcd\xcb\xb3\xf6\xa3\xbf");  // 确定要退出？
}

}  // namespace
