// The relay's texts are GBK bytes generated from texts.tsv; every one must equal iconv's
// conversion of the table's UTF-8, so the committed header cannot drift from the table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "relay/testing/TextsTable.h"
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
  kx::relay::testing::ExpectHeaderMatchesTable(KX_RELAY_TEXTS_TABLE, header);
}
