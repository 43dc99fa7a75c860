// The account's funds as the engine keeps them: taken from each funds answer, and between
// answers recomputed whenever a price moves the floating profit, by the floating-profit mode:
// 1 gains and losses count in the available funds, 2 only losses, 3 only gains, others neither.
//
// One lock (m_) guards the record; nothing else is taken while it is held.
#pragma once
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kxtrade/KXTradeRecords.h"

class CTradeMsg;

namespace kx::engine {

class FundsBook {
 public:
  // The currencies of the six per-currency slots of a foreign account.
  static constexpr std::array<int, 6> kCurrencySlots{1, 2, 4, 6, 7, 8};

  void SetMode(int mode);
  int Mode() const;
  // Replaces the record from a funds answer "Y" (the caller checked it).
  void FromAnswer(const CTradeMsg& msg, std::string_view user, int marketKind);
  // Domestic accounts: the floating profit total t moves equity and, by mode, available funds.
  void Recompute(double t);
  // Foreign accounts: t the new total, slots the new per-currency totals (kCurrencySlots order).
  void RecomputeForeign(double t, const std::array<double, 6>& slots);
  KXTD_Money Get() const;
  int AccountCurrency() const;
  void Clear();

 private:
  mutable std::mutex m_;
  KXTD_Money money_{};
  int mode_ = 0;
  int currency_ = 0;
  std::array<double, 6> previous_{};
};

// The bank side: accounts linked to the trading account and the transfer records.
class BankStore {
 public:
  // ---- bank account lists (16150)
  void BeginAccounts(int count);
  void ClearAccounts();
  // True when the record completed the list.
  bool AccountRecord(const KXTD_BankAccount& a);
  int AccountsExpected() const;
  // A balance answer (18014): adds the account or replaces its balance text.
  void SetBalance(const KXTD_BankAccount& a);
  // Transfer results: the balance of the account with this bank code changes by delta when
  // it is above 0 and stays above 0 (a balance of 0 or less is never adjusted).
  void AdjustBalance(std::string_view bankCode, double delta);
  void ReplaceBalanceText(std::string_view bankCode, std::string_view text);

  // ---- transfer records (13050)
  void BeginRecords(int count, bool empty);
  void ClearRecords();
  bool RecordRecord(const KXTD_BankRecord& r);
  int RecordsExpected() const;
  void AppendRecord(const KXTD_BankRecord& r);

  int AccountCount() const;
  bool AccountAt(int i, KXTD_BankAccount* out) const;
  float Balance(std::string_view bankCode) const;
  int RecordCount() const;
  bool RecordAt(int i, KXTD_BankRecord* out) const;
  void Clear();

 private:
  mutable std::mutex m_;
  std::vector<KXTD_BankAccount> accounts_;
  std::vector<KXTD_BankRecord> records_;
  int accountsExpected_ = 0;
  int recordsExpected_ = 0;
};

}  // namespace kx::engine
