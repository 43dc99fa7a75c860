// The back-test record the trade-statistics functions read: per-bar position and fill record of
// the formula engine, reached through the evaluation context.
//
//   evaluation context (engine record)
//   +0    engine data ...
//   +120  CTokenMemory*        result buffers
//   +128  const KxTradeRecord* the back-test of this evaluation (null: none)
//              |
//              v
//   KxTradeRecord: size, barCount, fillCount, contractSize, initialCapital, riskFreeRate,
//                  bars  -> KxTradeBar[barCount]   close, date, position, avgPrice, realised,
//                                                  firstFill, fillCount
//                  fills -> KxTradeFill[fillCount] bar, price, volume, direction
//
// Every structure is packed and fixed-size (the offsets are asserted below), so an engine built
// by another compiler lays it out the same way. The record and both arrays belong to the engine
// and must stay unchanged during a call. TradeRecordBuilder fills them from a list of fills.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)

// One fill.
struct KxTradeFill {
  int32_t bar;        // bar of the fill
  float price;        // fill price
  int32_t volume;     // lots, > 0 (fills with volume <= 0 are ignored)
  int8_t direction;   // +1 buy, -1 sell (anything else is ignored)
  uint8_t reserved[3];
};

// One bar after its fills.
struct KxTradeBar {
  float close;        // closing price: the open position is marked to it
  int32_t date;       // trading day of the bar, yyyymmdd; non-decreasing over the bars
  int32_t position;   // lots held after the bar's fills: > 0 long, < 0 short, 0 flat
  float avgPrice;     // average entry price of the lots held (0 when flat)
  double realised;    // profit the bar's fills realised (money: price change x lots x size)
  int32_t firstFill;  // index of the bar's first fill in the fill array
  int32_t fillCount;  // fills of this bar, stored one after another from firstFill
};

struct KxTradeRecord {
  uint32_t size;            // sizeof(KxTradeRecord): lets a later layout grow at its end
  int32_t barCount;         // bars described; bars beyond get no value
  int32_t fillCount;
  int32_t reserved;
  double contractSize;      // money per lot per price unit
  double initialCapital;    // returns and equity start from it
  double riskFreeRate;      // per-trade return the Sharpe ratio is measured against (usually 0)
  const KxTradeBar* bars;
  const KxTradeFill* fills;
};

#pragma pack(pop)

static_assert(sizeof(KxTradeFill) == 16);
static_assert(offsetof(KxTradeFill, price) == 4 && offsetof(KxTradeFill, volume) == 8 &&
              offsetof(KxTradeFill, direction) == 12);
static_assert(sizeof(KxTradeBar) == 32);
static_assert(offsetof(KxTradeBar, date) == 4 && offsetof(KxTradeBar, position) == 8 &&
              offsetof(KxTradeBar, avgPrice) == 12 && offsetof(KxTradeBar, realised) == 16 &&
              offsetof(KxTradeBar, firstFill) == 24 && offsetof(KxTradeBar, fillCount) == 28);
static_assert(sizeof(KxTradeRecord) == 56);
static_assert(offsetof(KxTradeRecord, contractSize) == 16 && offsetof(KxTradeRecord, initialCapital) == 24 &&
              offsetof(KxTradeRecord, riskFreeRate) == 32 && offsetof(KxTradeRecord, bars) == 40 &&
              offsetof(KxTradeRecord, fills) == 48);

namespace formula {

// Builds a KxTradeRecord from bars and fills: matches exits to entries first in, first out,
// and derives each bar's position, average price and realised profit. A fill larger than the
// position it meets closes it and opens the rest the other way.
class __attribute__((visibility("default"))) TradeRecordBuilder {
 public:
  // bars: number of bars; closes and dates are set per bar (close 0, date 0 until set).
  TradeRecordBuilder(int bars, double contractSize, double initialCapital, double riskFreeRate = 0);

  // False (nothing stored) for a bar outside 0..bars-1.
  bool SetBar(int bar, float close, int32_t date);
  // Adds a fill; fills of one bar keep the order they were added in. False (nothing stored) for
  // a bar outside the range, a volume <= 0, a direction other than +1/-1 or a non-finite price.
  bool AddFill(int bar, float price, int32_t volume, int direction);

  // Sorts the fills by bar (stable), derives the per-bar fields and returns the record, valid
  // until the builder changes or goes away.
  const KxTradeRecord* Build();

 private:
  KxTradeRecord record_{};
  std::vector<KxTradeBar> bars_;
  std::vector<KxTradeFill> fills_;
};

}  // namespace formula
