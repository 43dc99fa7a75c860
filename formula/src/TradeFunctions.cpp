// The trade-statistics functions: one walk over the back-test record from bar 0 to the last bar
// asked for, matching fills first in, first out, with each function reading its figure from the
// running state at the bars of its range. The definitions are in docs/formula.md.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "FifoBook.h"
#include "PerBar.h"
#include "formula/FormulaContext.h"
#include "formula/Functions.h"
#include "formula/TradeRecord.h"

using namespace formula;

namespace {

// Days since 1 March of year 0 for a yyyymmdd date; false for a date that is not one.
bool DayNumber(int32_t date, int64_t* days) {
  // Counts years from 1 March, so February is the last month and a leap day falls at a year's end.
  // For 20000301: y = 2000, era = 5, yoe = 0, doy = 0, giving 730485.
  const int64_t y0 = date / 10000, m = date / 100 % 100, d = date % 100;
  if (date <= 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  const int64_t y = m <= 2 ? y0 - 1 : y0;
  const int64_t era = y / 400, yoe = y - era * 400;
  // Days before the month, with March as month 0. For April, (153 * 1 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  *days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return true;
}

// The record is usable when it says it is at least this layout and its arrays are there.
bool Usable(const KxTradeRecord* r) {
  // Any layout at least as large as this one is accepted; the arrays may be null only when their
  // counts are 0.
  return r && r->size >= sizeof(KxTradeRecord) && r->barCount >= 0 && r->fillCount >= 0 &&
         (r->barCount == 0 || r->bars) && (r->fillCount == 0 || r->fills);
}

// Codes of TType: what the newest fill did.
int FillType(int direction, int kind) {
  // kind comes from FifoBook::Apply. Kind 0 never gets here, because Bar skips it.
  if (kind == 1) return direction > 0 ? 1 : 3;  // buy to open / sell to open (or add)
  if (kind == 2) return direction > 0 ? 4 : 2;  // buy to close / sell to close
  return direction > 0 ? 5 : 6;                 // buy or sell that closes and reverses
}

class TradeState {
 public:
  // r_ is held by reference, so the record must outlive the state.
  explicit TradeState(const KxTradeRecord& r) : r_(r), book_(r.contractSize) {}

  // Takes in bar j: its fills, then its close.
  void Bar(int j) {
    const KxTradeBar& bar = r_.bars[j];
    const int64_t from = bar.firstFill, count = bar.fillCount;
    bool filled = false;
    // A bar whose fill range lies outside the fill array contributes no fills.
    if (count > 0 && from >= 0 && from + count <= r_.fillCount) {
      for (int64_t i = from; i < from + count; ++i) {
        const KxTradeFill& f = r_.fills[i];
        // Apply calls AddTrade for each trade the fill closes. A kind of 0 leaves the fill out of
        // the type, fill bar and trade-day counts.
        const int kind = book_.Apply(f, j, static_cast<int>(i), [&](const ClosedTrade& t) { AddTrade(t); });
        if (kind == 0) continue;
        filled = true;
        lastType_ = FillType(f.direction, kind);
        lastFillBar_ = j;
      }
    }
    // tradeDays_ == 0 lets the first fill day count even when its date equals lastFillDate_'s
    // initial 0.
    if (filled && (tradeDays_ == 0 || bar.date != lastFillDate_)) {
      ++tradeDays_;
      lastFillDate_ = bar.date;
    }
    if (std::isfinite(bar.realised)) realised_ += bar.realised;
    const double pos = bar.position;
    maxContracts_ = std::max(maxContracts_, std::fabs(pos));
    double open = 0;
    // The signed position makes a short gain when the close falls: close 105, average 100,
    // position -2, contract size 10 gives -100.
    if (pos != 0 && std::isfinite(bar.close) && std::isfinite(bar.avgPrice))
      open = (static_cast<double>(bar.close) - bar.avgPrice) * pos * r_.contractSize;
    const double equity = r_.initialCapital + realised_ + open;
    // The peak starts at bar 0's equity. For equities 1000, 1100, 990 the peak is 1100, the
    // drawdown 110 and the ratio 10.
    if (j == 0 || equity > peak_) peak_ = equity;
    maxDrawDown_ = std::max(maxDrawDown_, peak_ - equity);
    if (peak_ > 0) maxDrawDownRatio_ = std::max(maxDrawDownRatio_, (peak_ - equity) / peak_ * 100);
    // The first date is read only at bar 0 and the current one at every bar, so Years spans bar 0
    // to the bar now taken in.
    if (j == 0) firstDateOk_ = DayNumber(bar.date, &firstDay_);
    dateOk_ = DayNumber(bar.date, &day_);
  }

  // ---- figures (NaN: no value) ----
  double BestTrade() const { return n_ ? best_ : kNaN; }
  double WorstTrade() const { return n_ ? worst_ : kNaN; }
  double BestPercent() const { return pctN_ ? bestPct_ : kNaN; }
  double WorstPercent() const { return pctN_ ? worstPct_ : kNaN; }
  // k = 1 is the newest closed trade.
  double NthLastProfit(int64_t k) const {
    return k >= 1 && k <= static_cast<int64_t>(profits_.size()) ? profits_[profits_.size() - static_cast<size_t>(k)]
                                                                 : kNaN;
  }
  double LossTrades() const { return losses_; }
  double PercentWin() const { return n_ ? 100.0 * wins_ / n_ : kNaN; }
  double SeqLoss() const { return streak_; }
  double MaxSeqLoss() const { return maxStreak_; }
  double NumSeqLoss() const { return streaks_; }
  double Type() const { return lastType_; }
  double TypeBar(int t) const { return lastFillBar_ >= 0 ? t - lastFillBar_ : kNaN; }
  // Bars since the entry of the first lot in the book's list; NaN with no open lots.
  double BarsSinceEntry(int t) const { return book_.Lots().empty() ? kNaN : t - book_.Lots().front().bar; }
  double CurrentEntries() const { return static_cast<double>(book_.Lots().size()); }
  double MaxContracts() const { return maxContracts_; }
  double TradeDays() const { return tradeDays_; }
  // Sample deviation over closed-trade profits (n - 1 divisor).
  double StdDev() const { return n_ >= 2 ? std::sqrt(m2_ / (n_ - 1)) : kNaN; }
  double Sharpe() const {
    const double sd = StdDev();
    if (!(r_.initialCapital > 0) || std::isnan(sd) || sd == 0) return kNaN;
    // Mean and deviation are both taken per trade as fractions of initial capital. With mean 50,
    // capital 10000, rate 0.001 and sd 100: (0.005 - 0.001) / 0.01 = 0.4.
    return (mean_ / r_.initialCapital - r_.riskFreeRate) / (sd / r_.initialCapital);
  }
  double MaxDrawDown() const { return maxDrawDown_; }
  double MaxDrawDownRatio() const { return maxDrawDownRatio_; }
  double RiskRatio() const { return maxDrawDown_ > 0 ? realised_ / maxDrawDown_ : kNaN; }
  // An episode still under way counts with its depth so far. This returns 0, not NaN, when there
  // were none.
  double AvgMaxDrawDown() const {
    const int episodes = episodes_ + (inEpisode_ ? 1 : 0);
    return episodes ? (episodeSum_ + (inEpisode_ ? episodeMax_ : 0)) / episodes : 0.0;
  }
  double PercentProfit() const { return r_.initialCapital > 0 ? realised_ / r_.initialCapital * 100 : kNaN; }
  // grossLoss_ is kept positive: wins of 300 and losses of 100 give 75.
  double WinPercent() const {
    return grossWin_ + grossLoss_ > 0 ? grossWin_ / (grossWin_ + grossLoss_) * 100 : kNaN;
  }
  double SimpleRate() const {
    const double years = Years();
    return std::isnan(years) ? kNaN : PercentProfit() / years;
  }
  // With capital 10000, realised 2100 and 2 years, growth is 1.21 and the rate 10.
  double CompoundRate() const {
    const double years = Years();
    if (std::isnan(years) || !(r_.initialCapital > 0)) return kNaN;
    const double growth = (r_.initialCapital + realised_) / r_.initialCapital;
    return growth > 0 ? (std::pow(growth, 1 / years) - 1) * 100 : kNaN;
  }
  double AvgTradeTime() const { return n_ ? holdBars_ / n_ : kNaN; }
  double AvgWinTime() const { return wins_ ? winHoldBars_ / wins_ : kNaN; }

 private:
  double Years() const {
    // NaN unless both dates were read and time has passed; the years are counted as days / 365.
    if (!firstDateOk_ || !dateOk_ || day_ <= firstDay_) return kNaN;
    return static_cast<double>(day_ - firstDay_) / 365.0;
  }

  void AddTrade(const ClosedTrade& t) {
    const double p = t.profit;
    profits_.push_back(p);
    ++n_;
    // Welford's update keeps mean_ and m2_ without storing sums of squares.
    const double delta = p - mean_;  // running mean and squared deviations
    mean_ += delta / n_;
    m2_ += delta * (p - mean_);
    best_ = n_ == 1 ? p : std::max(best_, p);
    worst_ = n_ == 1 ? p : std::min(worst_, p);
    // The stake's sign is dropped; trades with a zero stake are left out of the percent figures.
    const double stake = t.entryPrice * static_cast<double>(t.volume) * r_.contractSize;
    if (stake != 0) {
      const double pct = p / std::fabs(stake) * 100;
      bestPct_ = pctN_ == 0 ? pct : std::max(bestPct_, pct);
      worstPct_ = pctN_ == 0 ? pct : std::min(worstPct_, pct);
      ++pctN_;
    }
    holdBars_ += t.exitBar - t.entryBar;
    if (p > 0) {
      ++wins_;
      grossWin_ += p;
      winHoldBars_ += t.exitBar - t.entryBar;
    }
    if (p < 0) {
      ++losses_;
      grossLoss_ -= p;
      // A zero-profit trade ends a streak. streaks_ counts runs of two or more losses, once, when
      // a run's second loss arrives.
      if (++streak_ == 2) ++streaks_;
      maxStreak_ = std::max(maxStreak_, streak_);
    } else {
      streak_ = 0;
    }
    closedEquity_ += p;
    // closedPeak_ starts at 0, so a first losing trade opens an episode. Getting back to the peak
    // exactly closes it.
    if (closedEquity_ >= closedPeak_) {
      if (inEpisode_) {
        ++episodes_;
        episodeSum_ += episodeMax_;
      }
      inEpisode_ = false;
      episodeMax_ = 0;
      closedPeak_ = closedEquity_;
    } else {
      inEpisode_ = true;
      episodeMax_ = std::max(episodeMax_, closedPeak_ - closedEquity_);
    }
  }

  const KxTradeRecord& r_;
  FifoBook book_;
  std::vector<double> profits_;
  int n_ = 0, wins_ = 0, losses_ = 0, pctN_ = 0;
  double mean_ = 0, m2_ = 0, best_ = 0, worst_ = 0, bestPct_ = 0, worstPct_ = 0;
  double holdBars_ = 0, winHoldBars_ = 0, grossWin_ = 0, grossLoss_ = 0;
  int streak_ = 0, maxStreak_ = 0, streaks_ = 0;
  int lastType_ = 0, lastFillBar_ = -1, tradeDays_ = 0;
  int32_t lastFillDate_ = 0;
  double maxContracts_ = 0, realised_ = 0, peak_ = 0, maxDrawDown_ = 0, maxDrawDownRatio_ = 0;
  double closedEquity_ = 0, closedPeak_ = 0, episodeMax_ = 0, episodeSum_ = 0;
  int episodes_ = 0;
  bool inEpisode_ = false;
  bool firstDateOk_ = false, dateOk_ = false;
  int64_t firstDay_ = 0, day_ = 0;
};

// Walks bars 0..last of the context's record; figure(state, t) gives bar t's result for t in
// first..last. Bars the record does not describe, or no usable record, give no value.
template <class Figure>
float* TradeWalk(void* ctx, int first, int last, Figure&& figure) {
  return RunFormula(ctx, first, last, {}, [&](float* out, int a, int b) {
    const KxTradeRecord* r = ContextTradeRecord(ctx);
    if (!Usable(r)) {
      FillNoValue(out, a, b);
      return;
    }
    TradeState state(*r);
    // Every call walks from bar 0, whatever first is, because the figures need the whole history.
    // Bars past the record get no value.
    const int known = std::min(b, r->barCount - 1);
    for (int j = 0; j <= known; ++j) {
      state.Bar(j);
      if (j >= a) out[j] = ToResult(figure(state, j));
    }
    for (int t = std::max(a, known + 1); t <= b; ++t) out[t] = kNoValue;
  });
}

}  // namespace

// Each trade function is one walk reading its figure at every bar; t is used only by the figures
// that count bars.
#define KX_TRADE_FN(Name, Expr) \
  float* Name(void* ctx, int first, int last) { \
    return TradeWalk(ctx, first, last, [](const TradeState& s, [[maybe_unused]] int t) -> double { return Expr; }); \
  }

KX_TRADE_FN(BestTrade, s.BestTrade())
KX_TRADE_FN(BestPercent, s.BestPercent())
KX_TRADE_FN(TWorstTrade, s.WorstTrade())
KX_TRADE_FN(TWorstPercent, s.WorstPercent())
KX_TRADE_FN(NumLossTrade, s.LossTrades())
KX_TRADE_FN(PercentWin, s.PercentWin())
KX_TRADE_FN(SeqLoss, s.SeqLoss())
KX_TRADE_FN(MaxSeqLoss, s.MaxSeqLoss())
KX_TRADE_FN(NumSeqLoss, s.NumSeqLoss())
KX_TRADE_FN(TType, s.Type())
KX_TRADE_FN(TTypeBar, s.TypeBar(t))
KX_TRADE_FN(BarsSinceEntry, s.BarsSinceEntry(t))
KX_TRADE_FN(CurrentEntries, s.CurrentEntries())
KX_TRADE_FN(MaxContracts, s.MaxContracts())
KX_TRADE_FN(TTotalDayTrade, s.TradeDays())
KX_TRADE_FN(TStandardDeviation, s.StdDev())
KX_TRADE_FN(TSharpeRatio, s.Sharpe())
KX_TRADE_FN(MaxDrawDown, s.MaxDrawDown())
KX_TRADE_FN(MaxDrawDownRatio, s.MaxDrawDownRatio())
KX_TRADE_FN(RiskRatio, s.RiskRatio())
KX_TRADE_FN(AvgMaxDrawDown, s.AvgMaxDrawDown())
KX_TRADE_FN(PercentProfit, s.PercentProfit())
KX_TRADE_FN(WinPercent, s.WinPercent())
KX_TRADE_FN(SiaRateOfReturn, s.SimpleRate())
KX_TRADE_FN(CiaRateOfReturn, s.CompoundRate())
KX_TRADE_FN(AvgTradeTime, s.AvgTradeTime())
KX_TRADE_FN(AvgWinTradesTime, s.AvgWinTime())

#undef KX_TRADE_FN

float* NumProfit(void* ctx, int first, int last, const float* n) {
  // Without an n series the trade record is not walked and the body writes nothing.
  if (!n) return RunFormula(ctx, first, last, {n}, [](float*, int, int) {});
  return TradeWalk(ctx, first, last, [n](const TradeState& s, int t) -> double {
    int64_t k;
    // An n that does not read as a count, or k beyond the closed trades, gives no value.
    return ReadCount(n[t], &k) ? s.NthLastProfit(k) : kNaN;
  });
}
