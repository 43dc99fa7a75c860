// Funds answers, bank accounts, balances, transfer records and transfer results.
#include <cstdlib>

#include "MsgFields.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeTexts.h"
#include "TradeUserImpl.h"

namespace kx::engine {

// Answers other than 10901 "Y" are refused. Under trade type 3, an answer not marked 10330 "1"
// feeds the local books. An answer so marked, as FillFundsAnswer marks the engine's own, replaces
// funds_ and sends notify 2.
int TradeBooks::OnFunds(CTradeMsg& msg) {
  if (Text(msg, 10901) != "Y") return -1;
  funds_.SetMode(FloatingMode());
  local_.SetMode(FloatingMode());
  if (engine_.TradeType() == 3 && Text(msg, 10330) != "1") {
    // The server's figures feed the local books, which answer with funds of their own.
    local_.FromServerFunds(msg);
    InjectLocalFunds();
    return 1;
  }
  funds_.FromAnswer(msg, engine_.UserId(), engine_.AccountIndex());
  engine_.PostNotify(2);
  return 1;
}

// A message carrying 10901 is a header. A refusal empties the list. "Y" starts a list of 10029
// records, which is already complete (1) when the count is 0. A record that arrives with no list
// awaited is refused.
int TradeBooks::OnBankAccounts(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") {
      bank_.ClearAccounts();
      return -1;
    }
    bank_.BeginAccounts(Int(msg, 10029));
    return bank_.AccountsExpected() == 0 ? 1 : 0;
  }
  if (bank_.AccountsExpected() <= 0) return -1;
  KXTD_BankAccount a{};
  CopyField(a.m_szAccount, Text(msg, 10001));
  CopyField(a.m_szBankCode, Text(msg, 10236));
  CopyField(a.m_szBankAccount, Text(msg, 10238));
  CopyField(a.m_sz10237, Text(msg, 10237));
  a.m_cCurrency = First(msg, 10222);
  a.m_c10239 = First(msg, 10239);
  CopyField(a.m_szBalance, Text(msg, 10234));
  return bank_.AccountRecord(a) ? 1 : 0;
}

// The currency and 10239 are not read here, so SetBalance gets them zeroed.
int TradeBooks::OnBankBalance(CTradeMsg& msg) {
  if (Text(msg, 10901) != "Y") return -1;
  KXTD_BankAccount a{};
  CopyField(a.m_szAccount, Text(msg, 10001));
  CopyField(a.m_szBankCode, Text(msg, 10236));
  CopyField(a.m_szBankAccount, Text(msg, 10238));
  CopyField(a.m_sz10237, Text(msg, 10237));
  CopyField(a.m_szBalance, Text(msg, 10234));
  bank_.SetBalance(a);
  return 1;
}

namespace {

KXTD_BankRecord RecordFrom(const CTradeMsg& msg) {
  KXTD_BankRecord r{};
  CopyField(r.m_sz10102, Text(msg, 10102));
  CopyField(r.m_szAccount, Text(msg, 10001));
  CopyField(r.m_szBankAccount, Text(msg, 10238));
  CopyField(r.m_sz10237, Text(msg, 10237));
  CopyField(r.m_sz10240, Text(msg, 10240));
  CopyField(r.m_sz10242, Text(msg, 10242));
  CopyField(r.m_sz10241, Text(msg, 10241));
  CopyField(r.m_sz10243, Text(msg, 10243));
  r.m_dAmount = Real(msg, 10234);
  CopyField(r.m_sz10244, Text(msg, 10244));
  CopyField(r.m_sz10245, Text(msg, 10245));
  CopyField(r.m_szBankCode, Text(msg, 10236));
  r.m_c10239 = First(msg, 10239);
  CopyField(r.m_szTransferType, Text(msg, 10243));
  r.m_nLinkIndex = msg.AccountIndex();
  return r;
}

}  // namespace

int TradeBooks::OnTransferRecords(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") {
      bank_.ClearRecords();
      return -1;
    }
    bank_.BeginRecords(Int(msg, 10029), engine_.TradeType() == 3 || Text(msg, 10067) == "1");
    return bank_.RecordsExpected() == 0 ? 1 : 0;
  }
  if (bank_.RecordsExpected() <= 0) return -1;
  const KXTD_BankRecord r = RecordFrom(msg);
  // Under trade type 1, a 10067 "3" record whose 10243 is the query word also sets that bank
  // account's balance text to the record's 10234 text.
  if (engine_.TradeType() == 1 && Text(msg, 10067) == "3" && Text(msg, 10243) == ttext::kQueryWord)
    bank_.ReplaceBalanceText(FieldText(r.m_szBankCode), Text(msg, 10234));
  return bank_.RecordRecord(r) ? 1 : 0;
}

int TradeBooks::OnTransferResult(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  // An answer with no 10901 changes nothing. A refusal only asks for the transfer list again.
  if (ok.empty()) return -1;
  if (ok != "Y") {
    QueryTransfers();
    return -1;
  }
  const int tt = engine_.TradeType();
  if (tt == 201 && HasField(msg, 10515) && Text(msg, 10515) == "0") return 1;
  const double amount = Real(msg, 10234);
  const std::string code = Text(msg, 10236), type = Text(msg, 10235);
  // Type "2" raises and type "1" lowers the bank balance by the amount; type "5" takes the 10234
  // text as it is. Example: a balance of 500 with type "1" and amount 200 becomes 300.
  if (type == "2") {
    engine_.Refresh(11200);
    bank_.AdjustBalance(code, amount);
  } else if (type == "1") {
    engine_.Refresh(11200);
    bank_.AdjustBalance(code, -amount);
  } else if (type == "5") {
    bank_.ReplaceBalanceText(code, Text(msg, 10234));
  }
  // Under trade type 201, a result on an account index other than 1 is appended as a record. Every
  // other result asks for the list again.
  if (tt == 201 && msg.AccountIndex() != 1) {
    bank_.AppendRecord(RecordFrom(msg));
    return 1;
  }
  QueryTransfers();
  return 1;
}

}  // namespace kx::engine
