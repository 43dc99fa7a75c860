// The polling thread's and the maximum volume's texts are GBK bytes generated from
// upkeep_texts.tsv; each must equal the conversion of the table's UTF-8.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "relay/testing/TextsTable.h"
#include "relay/accounts/UpkeepTexts.h"

#define KX_TEXT(name) {#name, kx::relay::upkeep_text::name}

TEST(UpkeepTexts, ShouldMatchTheTableConverted) {
  const std::map<std::string, std::string> header = {
      KX_TEXT(kRelogin),       KX_TEXT(kReloginStopped),  KX_TEXT(kRecv12500),      KX_TEXT(kRecv12500Open),
      KX_TEXT(kSent17600),     KX_TEXT(kSent17700),       KX_TEXT(kRecv17650),      KX_TEXT(kRecv17650Ok),
      KX_TEXT(kRecv17750),     KX_TEXT(kRecv17750Ok),     KX_TEXT(kNotFound),       KX_TEXT(kVolumeBadInput),
      KX_TEXT(kVolumeNoFunds), KX_TEXT(kVolumeNoContract), KX_TEXT(kPositionSizeBad)};
  kx::relay::testing::ExpectHeaderMatchesTable(KX_UPKEEP_TEXTS_TABLE, header);
}
