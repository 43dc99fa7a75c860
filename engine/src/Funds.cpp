/*
 * Keeps the account's funds record, and its bank accounts and transfer records, each behind its
 * own lock. FundsBook takes a funds answer whole into a KXTD_Money of text fields. Recompute and
 * RecomputeForeign then rewrite equity, available funds and floating profit from a newly summed
 * floating result, following the floating-profit mode. previous_ holds the last per-slot results
 * so the foreign path can take them back. BankStore counts down the expected records of its two
 * lists, returning true when a list ends, and edits balances as text.
 */
#include "Funds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "SafeText.h"
#include "MsgFields.h"
#include "kxtrade/TradeMsg.h"

namespace kx::engine {

namespace {

// A number of a funds text; what is not a finite number counts as 0.
double Num(const char* text) {
  // A text with no leading number gives 0, and an infinity or NaN from strtod is also turned into
  // 0 so it cannot spread into sums.
  const double v = std::strtod(text, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

template <size_t N>
void Put(char (&dst)[N], double v) {
  // Two decimals: 1234.5 is written as "1234.50".
  CopyField(dst, Fmt("%.2f", v));
}

}  // namespace

void FundsBook::SetMode(int mode) {
  std::lock_guard<std::mutex> g(m_);
  mode_ = mode;
  money_.m_nFloatingMode = mode;
}

int FundsBook::Mode() const {
  std::lock_guard<std::mutex> g(m_);
  return mode_;
}

void FundsBook::FromAnswer(const CTradeMsg& msg, std::string_view user, int marketKind) {
  KXTD_Money m{};
  CopyField(m.m_szUserId, Cut(user, 31));
  m.m_nMarketKind = marketKind;
  CopyField(m.m_szOpeningEquity, Cut(Field(msg, 10014), 15));
  // Order margin is the sum of tags 10015 and 10016: "100.5" and "20" give "120.50".
  CopyField(m.m_szOrderMargin, Fmt("%.2f", Num(Field(msg, 10015).c_str()) + Num(Field(msg, 10016).c_str())));
  CopyField(m.m_szFrozen, Cut(Field(msg, 11363), 15));
  CopyField(m.m_szAvailableReceived, Cut(Field(msg, 10021), 15));
  CopyField(m.m_szCurrentEquity, Cut(Field(msg, 10022), 15));
  CopyField(m.m_szCommission, Cut(Field(msg, 10065), 15));
  CopyField(m.m_szFloatingProfit, Cut(Field(msg, 10024), 15));
  CopyField(m.m_szClosedProfit, Cut(Field(msg, 10025), 15));
  CopyField(m.m_szDeposits, Cut(Field(msg, 10026), 15));
  CopyField(m.m_szMarginReceived, Cut(Field(msg, 10027), 15));
  CopyField(m.m_sz10028, Cut(Field(msg, 10028), 15));
  // Available and margin copy the same tags as the received fields (10021, 10027). Recompute later
  // rewrites m_szAvailable while m_szAvailableReceived keeps the server's value.
  CopyField(m.m_szAvailable, Cut(Field(msg, 10021), 15));
  CopyField(m.m_szMargin, Cut(Field(msg, 10027), 15));
  CopyField(m.m_szWithdrawable, Cut(Field(msg, 10416), 15));
  CopyField(m.m_szOrderCommission, Cut(Field(msg, 11364), 15));
  const double equity = Num(m.m_szCurrentEquity);
  // With margin 3000, order margin 1000 and equity 20000 this gives "20.00%". An equity below 1 in
  // size writes "0.00", without a percent sign, instead of dividing.
  if (std::fabs(equity) >= 1.0) {  // the integer part is not 0
    CopyField(m.m_szUsageRate, Fmt("%.2f%%", (Num(m.m_szMargin) + Num(m.m_szOrderMargin)) * 100.0 / equity));
  } else {
    CopyField(m.m_szUsageRate, "0.00");
  }
  // The record is built unlocked and only stored under the lock. The mode is stamped at that
  // point, so a SetMode made meanwhile is kept.
  std::lock_guard<std::mutex> g(m_);
  m.m_nFloatingMode = mode_;
  money_ = m;
  currency_ = Int(msg, 10222);
}

void FundsBook::Recompute(double t) {
  std::lock_guard<std::mutex> g(m_);
  const double e = Num(money_.m_szCurrentEquity), a = Num(money_.m_szAvailable), f = Num(money_.m_szFloatingProfit);
  // The old floating profit f is swapped for the new total t: e 10000, f 200, t -300 gives 9500.
  const double equity = e - f + t;
  double available = a;
  switch (mode_) {
    case 1:
      // Mode 1: available funds follow the floating result fully.
      available = t + (a - f);
      break;
    case 2:
      // Mode 2 counts only losses. An old loss is added back, then a new loss is taken off: a
      // 5000, f -200, t -300 gives 5200 - 300 = 4900.
      available = (f >= 0 ? a : a - f) + (t < 0 ? t : 0.0);
      break;
    case 3:
      // Mode 3 counts only gains: an old gain is taken off and a new gain is added.
      available = (f > 0 ? a - f : a) + (t > 0 ? t : 0.0);
      break;
    default:
      break;
  }
  Put(money_.m_szCurrentEquity, equity);
  Put(money_.m_szAvailable, available);
  Put(money_.m_szFloatingProfit, t);
  // At zero equity the previous usage-rate text is kept.
  if (equity != 0.0)
    CopyField(money_.m_szUsageRate,
              Fmt("%.2f%%", (Num(money_.m_szMargin) + Num(money_.m_szOrderMargin)) * 100.0 / equity));
}

void FundsBook::RecomputeForeign(double t, const std::array<double, 6>& slots) {
  std::lock_guard<std::mutex> g(m_);
  const double e = Num(money_.m_szCurrentEquity), a = Num(money_.m_szAvailable), f = Num(money_.m_szFloatingProfit);
  double available = a;
  if (mode_ == 1) {
    available = t + (a - f);
  } else if (mode_ == 2 || mode_ == 3) {
    // Mode 2 takes back each previous negative slot and adds each new one; mode 3 does the same
    // with positive slots. Mode 2 with previous {-100, 50} and slots {-40, 70} changes available
    // by +100 - 40 = +60.
    for (size_t c = 0; c < slots.size(); ++c) {
      const double p = previous_[c], n = slots[c];
      const bool counts2 = mode_ == 2;
      if (counts2 ? p < 0 : p > 0) available -= p;
      if (counts2 ? n < 0 : n > 0) available += n;
    }
  }
  Put(money_.m_szCurrentEquity, e - f + t);
  Put(money_.m_szAvailable, available);
  Put(money_.m_szFloatingProfit, t);
  // previous_ is updated in every mode, so a later mode change starts from the latest slots.
  previous_ = slots;
}

KXTD_Money FundsBook::Get() const {
  std::lock_guard<std::mutex> g(m_);
  return money_;
}

int FundsBook::AccountCurrency() const {
  std::lock_guard<std::mutex> g(m_);
  return currency_;
}

void FundsBook::Clear() {
  std::lock_guard<std::mutex> g(m_);
  money_ = KXTD_Money{};
  money_.m_nFloatingMode = mode_;
  previous_ = {};
}

// ---------------------------------------------------------------- bank

void BankStore::BeginAccounts(int count) {
  std::lock_guard<std::mutex> g(m_);
  accounts_.clear();
  // A negative count is taken as 0.
  accountsExpected_ = count < 0 ? 0 : count;
}

void BankStore::ClearAccounts() { BeginAccounts(0); }

bool BankStore::AccountRecord(const KXTD_BankAccount& a) {
  std::lock_guard<std::mutex> g(m_);
  // The count stops at 0, so a record beyond it still returns true.
  if (accountsExpected_ > 0) --accountsExpected_;
  bool known = false;
  for (const KXTD_BankAccount& x : accounts_)
    known = known || (FieldText(x.m_szBankCode) == FieldText(a.m_szBankCode) && FieldText(x.m_sz10237) == FieldText(a.m_sz10237));
  if (!known) accounts_.push_back(a);
  return accountsExpected_ == 0;
}

int BankStore::AccountsExpected() const {
  std::lock_guard<std::mutex> g(m_);
  return accountsExpected_;
}

void BankStore::SetBalance(const KXTD_BankAccount& a) {
  std::lock_guard<std::mutex> g(m_);
  for (KXTD_BankAccount& x : accounts_) {
    // Only the balance of the first account with this bank code is replaced; an unknown code
    // appends the whole record.
    if (FieldText(x.m_szBankCode) == FieldText(a.m_szBankCode)) {
      std::memcpy(x.m_szBalance, a.m_szBalance, sizeof x.m_szBalance);
      return;
    }
  }
  accounts_.push_back(a);
}

void BankStore::AdjustBalance(std::string_view bankCode, double delta) {
  std::lock_guard<std::mutex> g(m_);
  for (KXTD_BankAccount& x : accounts_) {
    if (FieldText(x.m_szBankCode) != bankCode) continue;
    const double b = Num(std::string(FieldText(x.m_szBalance)).c_str());
    // Applied only when the balance stays positive: 100 with a delta of -150 leaves "100".
    if (b > 0 && b + delta > 0) CopyField(x.m_szBalance, Fmt("%.2f", b + delta));
    return;
  }
}

void BankStore::ReplaceBalanceText(std::string_view bankCode, std::string_view text) {
  std::lock_guard<std::mutex> g(m_);
  for (KXTD_BankAccount& x : accounts_)
    if (FieldText(x.m_szBankCode) == bankCode) CopyField(x.m_szBalance, text);
}

void BankStore::BeginRecords(int count, bool empty) {
  std::lock_guard<std::mutex> g(m_);
  // With empty false the old records are kept, so the new list is appended to them.
  if (empty) records_.clear();
  recordsExpected_ = count < 0 ? 0 : count;
}

void BankStore::ClearRecords() {
  std::lock_guard<std::mutex> g(m_);
  records_.clear();
  recordsExpected_ = 0;
}

bool BankStore::RecordRecord(const KXTD_BankRecord& r) {
  std::lock_guard<std::mutex> g(m_);
  if (recordsExpected_ > 0) --recordsExpected_;
  records_.push_back(r);
  return recordsExpected_ == 0;
}

int BankStore::RecordsExpected() const {
  std::lock_guard<std::mutex> g(m_);
  return recordsExpected_;
}

void BankStore::AppendRecord(const KXTD_BankRecord& r) {
  std::lock_guard<std::mutex> g(m_);
  records_.push_back(r);
}

int BankStore::AccountCount() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(accounts_.size());
}

bool BankStore::AccountAt(int i, KXTD_BankAccount* out) const {
  std::lock_guard<std::mutex> g(m_);
  if (!out || i < 0 || static_cast<size_t>(i) >= accounts_.size()) return false;
  *out = accounts_[static_cast<size_t>(i)];
  return true;
}

float BankStore::Balance(std::string_view bankCode) const {
  std::lock_guard<std::mutex> g(m_);
  for (const KXTD_BankAccount& x : accounts_)
    if (FieldText(x.m_szBankCode) == bankCode)
      return static_cast<float>(std::clamp(Num(std::string(FieldText(x.m_szBalance)).c_str()), -3e38, 3e38));
  return 0.0f;
}

int BankStore::RecordCount() const {
  std::lock_guard<std::mutex> g(m_);
  return static_cast<int>(records_.size());
}

bool BankStore::RecordAt(int i, KXTD_BankRecord* out) const {
  std::lock_guard<std::mutex> g(m_);
  if (!out || i < 0 || static_cast<size_t>(i) >= records_.size()) return false;
  *out = records_[static_cast<size_t>(i)];
  return true;
}

void BankStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  accounts_.clear();
  records_.clear();
  accountsExpected_ = recordsExpected_ = 0;
}

}  // namespace kx::engine
