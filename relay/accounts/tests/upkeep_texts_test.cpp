// The polling thread's and the maximum volume's texts are GBK bytes generated from
// upkeep_texts.tsv; each must equal the conversion of the table's UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/Encoding.h"
#include "relay/accounts/UpkeepTexts.h"

#define KX_TEXT(name) {#name, kx::relay::upkeep_text::name}

TEST(UpkeepTexts, ShouldMatchTheTableConverted) {
  const std::map<std::string, std::string> header = {
      KX_TEXT(kRelogin),       KX_TEXT(kReloginStopped),  KX_TEXT(kRecv12500),      KX_TEXT(kRecv12500Open),
      KX_TEXT(kSent17600),     KX_TEXT(kSent17700),       KX_TEXT(kRecv17650),      KX_TEXT(kRecv17650Ok),
      KX_TEXT(kRecv17750),     KX_TEXT(kRecv17750Ok),     KX_TEXT(kNotFound),       KX_TEXT(kVolumeBadInput),
      KX_TEXT(kVolumeNoFunds), KX_TEXT(kVolumeNoContract)};
  std::ifstream in(KX_UPKEEP_TEXTS_TABLE);
  ASSERT_TRUE(in) << KX_UPKEEP_TEXTS_TABLE;
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    auto it = header.find(line.substr(0, tab));
    ASSERT_NE(it, header.end()) << line.substr(0, tab) << " is in the table but not checked here";
    EXPECT_EQ(it->second, platform::Utf8ToGbk(line.substr(tab + 1))) << it->first;
    ++rows;
  }
  EXPECT_EQ(rows, header.size());
}
