/*
 * TradeRecordBuilder collects bar closes, dates and fills, then builds a KxTradeRecord from them.
 * Build sorts the fills by bar and replays them through a FifoBook. This sets each bar's fill
 * range, realised profit, signed position and average price. The returned record points into the
 * builder's own vectors, so it holds only while the builder lives and gets no more fills.
 */
#include "formula/TradeRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "FifoBook.h"

namespace formula {

TradeRecordBuilder::TradeRecordBuilder(int bars, double contractSize, double initialCapital, double riskFreeRate)
    : bars_(static_cast<size_t>(std::max(bars, 0))) {
  record_.size = sizeof(KxTradeRecord);
  record_.contractSize = contractSize;
  record_.initialCapital = initialCapital;
  record_.riskFreeRate = riskFreeRate;
}

bool TradeRecordBuilder::SetBar(int bar, float close, int32_t date) {
  if (bar < 0 || bar >= static_cast<int>(bars_.size())) return false;
  bars_[static_cast<size_t>(bar)].close = close;
  bars_[static_cast<size_t>(bar)].date = date;
  return true;
}

bool TradeRecordBuilder::AddFill(int bar, float price, int32_t volume, int direction) {
  // Rejects bars out of range, non-positive volumes, directions other than 1 and -1, and prices
  // that are not finite.
  if (bar < 0 || bar >= static_cast<int>(bars_.size()) || volume <= 0 || (direction != 1 && direction != -1) ||
      !std::isfinite(price))
    return false;
  KxTradeFill f{};
  f.bar = bar;
  f.price = price;
  f.volume = volume;
  f.direction = static_cast<int8_t>(direction);
  fills_.push_back(f);
  return true;
}

const KxTradeRecord* TradeRecordBuilder::Build() {
  // Stable, so fills of one bar keep the order they were added in.
  std::stable_sort(fills_.begin(), fills_.end(), [](const KxTradeFill& a, const KxTradeFill& b) { return a.bar < b.bar; });
  FifoBook book(record_.contractSize);
  size_t next = 0;
  for (size_t j = 0; j < bars_.size(); ++j) {
    KxTradeBar& b = bars_[j];
    // firstFill indexes the sorted fills; a bar without fills gets a count of 0.
    b.firstFill = static_cast<int32_t>(next);
    b.realised = 0;
    while (next < fills_.size() && fills_[next].bar == static_cast<int32_t>(j)) {
      book.Apply(fills_[next], static_cast<int>(j), static_cast<int>(next), [&](const ClosedTrade& t) { b.realised += t.profit; });
      ++next;
    }
    b.fillCount = static_cast<int32_t>(next) - b.firstFill;
    // Held times Side gives a signed position, clamped into int32 range.
    const int64_t held = book.Held() * book.Side();
    b.position = static_cast<int32_t>(std::clamp<int64_t>(held, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
    b.avgPrice = static_cast<float>(book.AveragePrice());
  }
  record_.barCount = static_cast<int32_t>(bars_.size());
  record_.fillCount = static_cast<int32_t>(fills_.size());
  record_.bars = bars_.data();
  record_.fills = fills_.data();
  return &record_;
}

}  // namespace formula
