// Open lots of one contract, matched first in, first out: an exit closes the oldest lots first,
// and a fill larger than the position it meets closes it and opens the rest the other way. Each
// matched piece (one entry fill against one exit fill) is one trade.
#pragma once
#include <cstdint>
#include <deque>

#include "formula/TradeRecord.h"

namespace formula {

struct ClosedTrade {
  int entryBar, exitBar;
  int side;  // +1 long, -1 short
  double entryPrice, exitPrice;
  int64_t volume;
  double profit;  // (exit - entry) x side x volume x contract size
};

class FifoBook {
 public:
  struct Lot {
    int bar;
    int fill;  // index of the entry fill
    double price;
    int64_t volume;
  };

  explicit FifoBook(double contractSize) : size_(contractSize) {}

  // Applies one fill made at `bar`; calls closed(const ClosedTrade&) for each matched piece, in order.
  // Returns what the fill did: 1 opened or added, 2 closed part or all, 3 closed all and opened
  // the other way. 0 for a fill that is ignored (volume <= 0, bad direction, non-finite price).
  template <class Closed>
  int Apply(const KxTradeFill& f, int bar, int index, Closed&& closed) {
    if (f.volume <= 0 || (f.direction != 1 && f.direction != -1) || !(f.price == f.price) ||
        f.price > 3.4e38f || f.price < -3.4e38f)
      return 0;
    int64_t left = f.volume;
    const int dir = f.direction;
    int kind = 1;
    if (side_ == -dir) {
      kind = 2;
      while (left > 0 && !lots_.empty()) {
        Lot& lot = lots_.front();
        const int64_t q = lot.volume < left ? lot.volume : left;
        ClosedTrade t{lot.bar, bar, side_, lot.price, static_cast<double>(f.price), q,
                      (static_cast<double>(f.price) - lot.price) * side_ * static_cast<double>(q) * size_};
        closed(t);
        lot.volume -= q;
        held_ -= q;
        left -= q;
        if (lot.volume == 0) lots_.pop_front();
      }
      if (lots_.empty()) side_ = 0;
      if (left > 0) kind = 3;
    }
    if (left > 0) {
      side_ = dir;
      lots_.push_back(Lot{bar, index, static_cast<double>(f.price), left});
      held_ += left;
    }
    return kind;
  }

  int Side() const { return side_; }
  int64_t Held() const { return held_; }
  const std::deque<Lot>& Lots() const { return lots_; }
  double AveragePrice() const {
    if (held_ == 0) return 0;
    double s = 0;
    for (const Lot& l : lots_) s += l.price * static_cast<double>(l.volume);
    return s / static_cast<double>(held_);
  }

 private:
  double size_;
  int side_ = 0;
  int64_t held_ = 0;
  std::deque<Lot> lots_;
};

}  // namespace formula
