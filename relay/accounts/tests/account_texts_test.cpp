// The account side's texts are GBK bytes generated from texts.tsv; each must equal the
// conversion of the table's UTF-8, so the committed header cannot drift from the table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "relay/testing/TextsTable.h"
#include "relay/accounts/AccountTexts.h"

// The # operator turns each constant's name into the map key, so a failing comparison can point at
// the constant by name while the value carries its GBK bytes.
#define KX_TEXT(name) {#name, kx::relay::acct_text::name}

TEST(AccountTexts, ShouldMatchTheTableConverted) {
  // Only the constants listed here reach the comparison, so a text added to the header needs its
  // own KX_TEXT entry to be checked. The std::map initializer keeps the first of two equal keys,
  // so a name listed twice is compared once.
  const std::map<std::string, std::string> header = {KX_TEXT(kClientLoginRequest), KX_TEXT(kNoRepeatRing), KX_TEXT(kNoRepeatLogin), KX_TEXT(kClientLoginLog), KX_TEXT(kNoRealPermission), KX_TEXT(kNoPermission), KX_TEXT(kWrongPassword), KX_TEXT(kClient), KX_TEXT(kCannotLogin), KX_TEXT(kCreateLoginRequest), KX_TEXT(kSendLoginRing), KX_TEXT(kConnectFailed), KX_TEXT(kSentOpen), KX_TEXT(kConfirmed13300), KX_TEXT(kSent13300), KX_TEXT(kNoChannel), KX_TEXT(kNoChannelLog), KX_TEXT(kNoTradingCode), KX_TEXT(kNoTradingCodeLog), KX_TEXT(kSendLog), KX_TEXT(kSendingLogin), KX_TEXT(kLoginSendFailed), KX_TEXT(kSendFailed), KX_TEXT(kNotConnectedLog), KX_TEXT(kNotConnected), KX_TEXT(kSend13300), KX_TEXT(kDelLink), KX_TEXT(kDelLinkDone), KX_TEXT(kDelayedDisconnect), KX_TEXT(kSendError), KX_TEXT(kRecvError), KX_TEXT(kReceive), KX_TEXT(kHandleError), KX_TEXT(kDisconnected), KX_TEXT(kLoginAnswerWrong), KX_TEXT(kSend18011), KX_TEXT(kSend18155), KX_TEXT(kLoginOk), KX_TEXT(kOneToMany), KX_TEXT(kRealAccount), KX_TEXT(kClientLoginOk), KX_TEXT(kLoginFailed), KX_TEXT(kClientLoginFailed), KX_TEXT(kRecvFail12750), KX_TEXT(kRecv12750), KX_TEXT(kNo10908), KX_TEXT(kPositionsFailed), KX_TEXT(kPositionsQuery), KX_TEXT(kStatementDone), KX_TEXT(kStatementFailDone), KX_TEXT(kComma), KX_TEXT(kLoginAnswerIgnored), KX_TEXT(kStaleAnswer), KX_TEXT(kRateCapped), KX_TEXT(kOptionRejected), KX_TEXT(kHeaderTagDropped), KX_TEXT(kCompanyIgnored), KX_TEXT(kAnswerCut), KX_TEXT(kAnswerCutLog), KX_TEXT(kTooManyRows), KX_TEXT(kTooManyRowsLog), KX_TEXT(kTooWide)};
  // The helper gets the table and the name-to-bytes map; whatever it reports about a mismatch is
  // keyed by the constant names built above.
  kx::relay::testing::ExpectHeaderMatchesTable(KX_ACCOUNT_TEXTS_TABLE, header);
}
