// Combined positions: the two legs of arbitrage positions as the server lists them lot by lot
// (one detail per leg), paired into one combined position per combination, direction and
// hedge, plus each leg as a single-leg position of its combination.
//
// One lock (m_) guards everything; nothing else is taken while it is held (the handler looks
// up orders and contracts before it calls in).
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kxtrade/KXTradeRecords.h"

namespace kx::engine {

// One lot of an open position as a list of position details names it.
struct PositionDetail {
  std::string contract;  // as the host names it
  std::string code;      // as the server named it: the legs of a combination name use this
  std::string account;
  char hedge = '1';
  char direction = '1';
  std::string openDate, tradeNo;
  int volume = 0;
  double openPrice = 0.0;
  std::string v10160, v16019;
  std::string combination;  // 16074
  int exchange = 0;
  std::string orderNo, exchangeOrderNo;
  std::string v10461, pairing, legRole, v16120;  // 10461, 16117, 16118, 16120
  int v16119 = 0;
  int unit = 0;  // of the contract, 0 when unknown
};

// The two legs of a combination name: the text after its first blank (the whole name when it
// has none), divided at the first "&", each trimmed. Nothing when there is no "&".
std::optional<std::pair<std::string, std::string>> SplitCombination(std::string_view name);

// "%s-%c-%c-%s": contract, direction, hedge, and a fourth text.
std::string LegKey(std::string_view contract, char direction, char hedge, std::string_view text);

// One row of the combined-position view.
struct CombinedRow {
  std::string name;
  char direction = '1', hedge = '1';
  int volume = 0, closable = 0;
  double openDifference = 0.0;
  std::optional<double> currentDifference;  // the legs' last prices; nothing until both have one
  double profit = 0.0;                      // the legs' mark-to-market profits
  KXTD_Position record{};                   // the combined position itself
};

// The columns of a row of the combined-position view (GBK): name, direction, volume, closable
// volume, open price difference, current price difference, profit, hedge.
std::vector<std::string> CombinedColumns(const CombinedRow& r);
inline constexpr size_t kCombinedColumns = 8;

class CombinedStore {
 public:
  // A resting close order on a combination, as it holds closable volume.
  struct Hold {
    std::string name;
    char positionDirection = '1', hedge = '1';
    int volume = 0;
  };

  void BeginList(int count);
  int Expected() const;
  // Counts a record that was dropped (no combination to pair it in); true when it ended the list.
  bool Skip();
  // One detail of the list, its combination name already known (and split into legs). A detail
  // of a closing order that the exchange has traded (`closingTraded`) takes its volume off the
  // combined position instead of adding legs. True when it ended the list.
  bool AddDetail(const PositionDetail& d, std::string_view leg1, std::string_view leg2, bool closingTraded,
                 std::string_view today);
  // The end of the list: resting close orders hold their volume off the closable volumes.
  void Finish(const std::vector<Hold>& holds);

  // An order at the exchange that closes a combined position holds v of its closable volume;
  // a cancel gives the untraded part back (never above the volume held).
  void HoldClosable(std::string_view name, char positionDirection, char hedge, int volume);
  void GiveBack(std::string_view name, char positionDirection, char hedge, int volume);

  // Revalues the single legs of a contract at price p (fall-back f), rate 1.
  void RevalueLegs(std::string_view contract, double p, double f);

  int Count() const;
  bool At(int i, KXTD_Position* out, std::string* name = nullptr) const;
  bool Get(std::string_view name, char direction, char hedge, KXTD_Position* out) const;
  int SingleCount() const;
  // The first single leg with this contract, direction, hedge and combination name.
  bool FindSingle(std::string_view contract, char direction, char hedge, std::string_view name,
                  KXTD_Position* out) const;
  int Waiting() const;
  // One row per combined position, in list order, with its record.
  std::vector<CombinedRow> Rows() const;
  void Clear();

 private:
  struct Entry {
    KXTD_Position pos{};
    std::string name;  // the combination name (the record's free-text area)
    std::string code;  // single legs: the leg as the combination name writes it
    std::string key;
  };
  static void Merge(std::vector<Entry>& list, Entry add);
  bool CountDownLocked();

  mutable std::mutex m_;
  std::vector<Entry> combined_;
  std::vector<Entry> singles_;
  // Details waiting for their other leg, oldest first under each key.
  std::map<std::string, std::vector<PositionDetail>> waiting_;
  int expected_ = 0;
};

}  // namespace kx::engine
