// The account's reference data: contracts (with the host names of their codes), trading codes
// per exchange, margin and commission rates, currency rates and the last maximum volume.
//
// Each store has its own lock, taken by every operation and released before it returns; no
// store lock is held while another lock is taken. Lookups copy records out. The records handed
// out by pointer (trading-code texts, margin and commission records) stay where they are for the
// engine's life: a later answer updates them in place and a new list never frees them, so a
// pointer the host keeps never dangles.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MsgFields.h"
#include "kxtrade/KXTradeRecords.h"
#include "kxtrade/TradeMsg.h"

namespace kx::engine {

// The count-down of a list answer: the first message carries 10901 ("Y" with 10029 records to
// follow, or "N"); each following message carries one record and no 10901.
class ListCount {
 public:
  enum class Step { kRefused, kHeader, kRecord, kStray };
  // What the message is for this list. A header sets the count; a record is counted down by
  // Done(). Without 10901 and nothing outstanding the message is a stray (-1).
  Step Classify(const CTradeMsg& m);
  // After a header or a record: true when nothing is outstanding (the list is complete).
  bool Done() const { return left_ <= 0; }
  // Counts one record down.
  void Take() {
    if (left_ > 0) --left_;
  }
  int Left() const { return left_; }
  void Reset() { left_ = 0; }

 private:
  int left_ = 0;
};


class ContractStore {
 public:
  // The name the host uses for an exchange code: a code with more than 3 digits (or none) keeps
  // its name; otherwise the letters before the first digit, the decade digit of the year, then
  // the rest ("SR405" in 2024 is "SR2405"). The decade digit becomes "1" when it and the
  // code's first digit are both "0".
  static std::string HostName(std::string_view code, int year);
  // The record of one contract message for the account's market kind.
  static KXTD_Contract FromMessage(const CTradeMsg& m, int marketKind);
  // Price decimals from the tick text (and the factor of fractional-price contracts).
  static void SetDecimals(std::string_view tickText, KXTD_Contract* c);

  // Starts a new list: empties the store, keeps the list date.
  void Begin(std::string_view date);
  // Adds a record, or overwrites the one with the same code or short name; a domestic record
  // (market kind 0) gets its host name registered for the given year. False when refused (no
  // code).
  bool Add(const KXTD_Contract& c, int year);
  void Clear();
  // Replaces the whole list at once (a list read from the day's file): a lookup meanwhile sees
  // the old list or the new one, never an empty or partial one. Refused records are dropped.
  void Replace(std::string_view date, const std::vector<KXTD_Contract>& records, int year);

  size_t Count() const;
  // The i-th record with its code replaced by the host name.
  bool At(size_t i, KXTD_Contract* out) const;
  // By host name (through the name map; an unmapped name is taken as the code).
  bool Find(std::string_view host, KXTD_Contract* out) const;
  bool FindByCode(std::string_view code, KXTD_Contract* out) const;
  bool FindByShortName(std::string_view shortName, KXTD_Contract* out) const;
  // Host name to exchange code (unchanged when unmapped) and back.
  std::string CodeOf(std::string_view host) const;
  std::string HostOf(std::string_view code) const;
  bool HasMarket(int market) const;
  std::vector<KXTD_Contract> Snapshot() const;
  std::string ListDate() const;

 private:
  size_t IndexOf(std::string_view code) const;  // npos-like SIZE_MAX when absent
  void ClearLocked(std::string_view date);
  bool AddLocked(const KXTD_Contract& c, int year);
  mutable std::mutex lock_;  // guards everything below
  std::vector<KXTD_Contract> records_;
  std::unordered_map<std::string, size_t> byCode_, byShort_;
  std::map<int, size_t> byMarket_;  // first record per market
  std::unordered_map<std::string, std::string> codeToHost_, hostToCode_;
  std::string listDate_;
};

class TradingCodeStore {
 public:
  // Hedge types 1, 3 and 5 are kept apart; any other counts as 1.
  static int NormalHedge(int hedge) { return hedge == 3 || hedge == 5 ? hedge : 1; }
  static KXTD_Code FromMessage(const CTradeMsg& m);
  void Clear();
  // False (discarded) for an empty code, one longer than 16 characters, or a key present.
  bool Add(const KXTD_Code& c);
  size_t Count() const;
  bool At(size_t i, KXTD_Code* out) const;
  // The code text for an exchange and hedge type; hedge type 3 falls back to 1 unless the
  // exchange is 3. Null when none. The text stays valid for the engine's life.
  const char* CodeText(int exchange, int hedge) const;
  // The whole record by the same rule: false when none.
  bool Find(int exchange, int hedge, KXTD_Code* out) const;

 private:
  const KXTD_Code* FindLocked(int exchange, int hedge) const;
  mutable std::mutex lock_;  // guards everything below
  std::vector<KXTD_Code> records_;
  std::map<std::string, size_t> byKey_;
  mutable std::set<std::string> texts_;  // handed-out texts, never freed
};

class RateStore {
 public:
  // Fund calculation mode: 4 until the fund parameters say otherwise (trade type 3 waits for them).
  void SetCalcMode(int mode);
  int CalcMode() const;
  void SetValue12133(double v);
  double Value12133() const;

  void PutMargin(const KXTD_Margin& m);  // keyed by contract and hedge character
  void PutOptionMargin(const KXTD_Margin& m);
  void PutCommission(const KXTD_Commission& c);  // keyed by the contract's variety
  void PutOptionCommission(const KXTD_Commission& c);
  // Pointers stay valid for the engine's life (updated in place).
  KXTD_Margin* Margin(std::string_view contract, int hedge);
  KXTD_Commission* Commission(std::string_view contract);
  bool HasMargin(std::string_view contract, int hedge) const;
  bool HasCommission(std::string_view contract) const;
  size_t OptionMarginCount() const;
  size_t OptionCommissionCount() const;

  void PutCurrency(const KXTD_Rate& r);  // a second record for a number updates the first
  bool Currency(int number, KXTD_Rate* out) const;

  // The letters of a contract name before its first digit.
  static std::string Variety(std::string_view contract);

 private:
  mutable std::mutex lock_;  // guards everything below
  int calcMode_ = 4;
  double value12133_ = 0.0;
  std::map<std::string, std::unique_ptr<KXTD_Margin>> margins_, optionMargins_;
  std::map<std::string, std::unique_ptr<KXTD_Commission>> commissions_, optionCommissions_;
  std::map<int, KXTD_Rate> currencies_;
};

// Prices of contracts quoted in fractions (a nonzero factor); others pass through unchanged.
// ToFractionalPrice: a decimal price to its quoted form; FromFractionalPrice the way back, with
// one more decimal when extra is 1. Values too large to scale pass through unchanged.
double ToFractionalPrice(const KXTD_Contract& c, double p);
double FromFractionalPrice(const KXTD_Contract& c, double p, int extra);
// The smallest price step as shown: tick / factor x 0.1 for fractional prices, else the tick.
float MinPriceOf(const KXTD_Contract& c);

// The last maximum-volume request and its answer.
class MaxVolumeStore {
 public:
  void SetRequest(const KXTD_MaxPos& r);
  void SetAnswer(int volume, char direction, char hedge);
  KXTD_MaxPos Last() const;

 private:
  mutable std::mutex lock_;  // guards the record
  KXTD_MaxPos last_{};
};

}  // namespace kx::engine
