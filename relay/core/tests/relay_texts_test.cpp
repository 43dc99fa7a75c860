// The relay's texts are GBK bytes generated from texts.tsv; every one must equal iconv's
// conversion of the table's UTF-8, so the committed header cannot drift from the table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "platform/Encoding.h"
#include "relay/RelayTexts.h"

#define KX_TEXT(name) {#name, kx::relay::text::name}

TEST(RelayTexts, ShouldMatchTheTableConvertedByIconv) {
  const std::map<std::string, std::string> header = {
      KX_TEXT(kChecksumError), KX_TEXT(kCheckFailed), KX_TEXT(kFieldParseError), KX_TEXT(kSendIncomplete),
      KX_TEXT(kRecvError), KX_TEXT(kProcessError), KX_TEXT(kClientMessage), KX_TEXT(kClientMessageShort),
      KX_TEXT(kNotLoggedIn), KX_TEXT(kAlreadyLoggedIn), KX_TEXT(kConnectionLost), KX_TEXT(kClientGone),
      KX_TEXT(kLoggedClientGone), KX_TEXT(kUnhandledRequest), KX_TEXT(kDelayedClose), KX_TEXT(kLoginTimeout),
      KX_TEXT(kTestNoAnswer), KX_TEXT(kSendThreadError), KX_TEXT(kClientConnected), KX_TEXT(kClientLogout),
      KX_TEXT(kSendQueueFull), KX_TEXT(kLogLinesLost), KX_TEXT(kSessionsFull), KX_TEXT(kLoginFailed),
      KX_TEXT(kHandlerFault), KX_TEXT(kPollerFailed), KX_TEXT(kRearmFailed), KX_TEXT(kSendStuck),
  };
  std::ifstream in(KX_RELAY_TEXTS_TABLE);
  ASSERT_TRUE(in) << KX_RELAY_TEXTS_TABLE;
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string name = line.substr(0, tab);
    auto it = header.find(name);
    ASSERT_NE(it, header.end()) << name << " is in the table but not checked here";
    EXPECT_EQ(it->second, platform::Utf8ToGbk(line.substr(tab + 1))) << name;
    ++rows;
  }
  EXPECT_EQ(rows, header.size()) << "a text of the header is missing from the table";
}
