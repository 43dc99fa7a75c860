// Positions and fills of the account: the position store (filled from position lists, kept
// current by fills and revalued by prices), its snapshot for formula-style readers, and the
// fill store.
//
// Each store has one lock guarding all its members; no store lock is held while another is
// taken, and none while the contract source is asked (facts are looked up before locking).
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContractFacts.h"
#include "kxtrade/KXTradeRecords.h"

namespace kx::engine {

// "%s-%c-%c": contract, direction character, hedge character.
std::string PositionKey(std::string_view contract, char direction, char hedge);

class PositionStore {
 public:
  void SetAccount(std::string_view user);

  // ---- position lists: a header empties the store and announces the records.
  void BeginList(int count);
  int Expected() const;
  // One record; `facts` of its contract when known, `rate` its currency rate for foreign
  // accounts (market kind 2). True when it completed the list (the snapshot is rebuilt).
  bool ListRecord(KXTD_Position rec, const std::optional<ContractFacts>& facts, int marketKind, int tradeType,
                  std::optional<double> rate);

  int Count() const;
  bool At(int i, KXTD_Position* out) const;
  bool Get(std::string_view key, KXTD_Position* out) const;
  bool GetSnapshot(std::string_view key, KXTD_Position* out) const;
  bool Floating(std::string_view key, KXTD_FloatingValue* out) const;
  int StockOpiVol(std::string_view contract, int exchange) const;

  // A fill moves the position it opens or closes, in the store and in the snapshot.
  void ApplyFill(const KXTD_Match& fill, int unit, std::string_view displayName);
  // An order accepted at the exchange holds the closable volume it would close.
  void HoldClosable(std::string_view contract, char orderDirection, char hedge, std::string_view offset, int volume,
                    int exchange);

  // Revalues the four positions of a contract at price p (fall-back f, rate r): the store's
  // change for the contract. With `setValue` the position value becomes volume x unit x the
  // price used.
  double Revalue(std::string_view contract, double p, double f, double r, bool setValue = true);
  // The profit total counted again from every position.
  double RecountTotal();
  double Total() const;
  // Mark-to-market profit per currency (facts give each contract's currency).
  std::map<int, double> TotalsByCurrency(const ContractSource& contracts) const;

  void Clear();

 private:
  static void Open(KXTD_Position& p, const KXTD_Match& fill);
  void RebuildSnapshotLocked();

  mutable std::mutex m_;
  std::string account_;
  std::vector<KXTD_Position> list_;
  std::vector<KXTD_Position> snapshot_;
  int expected_ = 0;
  double total_ = 0.0;
  double lastChange_ = 0.0;
};

class FillStore {
 public:
  void BeginList(int count);
  int Expected() const;
  // A record of a fill list: a known fill takes the new terms. True when the list is complete.
  bool ListRecord(const KXTD_Match& m);
  // A pushed fill: false when this fill (fill number and exchange order number) is known.
  bool Add(const KXTD_Match& m);
  int Count() const;
  bool At(int i, KXTD_Match* out) const;
  void SetClosedProfit(std::string_view fillNo, float profit);
  void Clear();

 private:
  static std::string Key(const KXTD_Match& m);
  mutable std::mutex m_;
  std::vector<KXTD_Match> list_;
  std::map<std::string, size_t> index_;
  int expected_ = 0;
};

}  // namespace kx::engine
