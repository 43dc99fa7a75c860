#!/usr/bin/python3
"""Reference values for the trade-statistics functions, computed with numpy from the fills.

Each figure is recomputed at every bar from the list of trades closed by then (no running
state), with the trades found by its own first-in, first-out matching of the fills. Writes:
    scenario <name> <bars> <contract size> <initial capital> <risk-free rate>
    bars <count> <close> <date> ...          per bar
    fills <count> <bar> <price> <volume> <direction> ...
    position <count> ... / avgprice <count> ... / realised <count> ...   what the builder must derive
    operand <count> <values...>              the series operand of the next expect line
    expect <decorated name> <count> <values...>   bars 0..count-1 ("nan" = no value)
    end
Usage: trade_reference.py <output file>
"""
import datetime
import math
import sys

import numpy as np

rng = np.random.default_rng(23)
out = []


def f32(v):
    return float(np.float32(v))


def fifo_trades(fills, size):
    """Trades (entry bar, exit bar, side, entry price, exit price, volume, profit) in closing order,
    and per fill what it did (1 open/add, 2 close, 3 close and reverse)."""
    lots = []  # [bar, price, volume]
    side = 0
    trades, kinds = [], []
    for bar, price, vol, d in fills:
        left = vol
        kind = 1
        if side == -d:
            kind = 2
            while left > 0 and lots:
                q = min(lots[0][2], left)
                trades.append((lots[0][0], bar, side, lots[0][1], price, q, (price - lots[0][1]) * side * q * size))
                lots[0][2] -= q
                left -= q
                if lots[0][2] == 0:
                    lots.pop(0)
            if not lots:
                side = 0
            if left > 0:
                kind = 3
        if left > 0:
            side = d
            lots.append([bar, price, left])
        kinds.append(kind)
    return trades, kinds


def state_after(fills, bar, size):
    """Open lots and side after the fills of bars 0..bar."""
    lots, side = [], 0
    for b, price, vol, d in fills:
        if b > bar:
            break
        left = vol
        if side == -d:
            while left > 0 and lots:
                q = min(lots[0][2], left)
                lots[0][2] -= q
                left -= q
                if lots[0][2] == 0:
                    lots.pop(0)
            if not lots:
                side = 0
        if left > 0:
            side = d
            lots.append([b, price, left])
    return lots, side


def day_of(date):
    return datetime.date(date // 10000, date // 100 % 100, date % 100).toordinal()


def scenario(name, closes, dates, fills, size=10.0, capital=1e6, rf=0.0):
    n = len(closes)
    fills = sorted(fills, key=lambda f: f[0])  # stable: a bar's fills keep their order
    out.append("scenario %s %d %r %r %r" % (name, n, size, capital, rf))
    out.append("bars %d %s" % (n, " ".join("%r %d" % (c, d) for c, d in zip(closes, dates))))
    out.append("fills %d %s" % (len(fills), " ".join("%d %r %d %d" % f for f in fills)))
    trades, kinds = fifo_trades(fills, size)

    # what the builder derives per bar
    pos, avg, real = [], [], []
    for t in range(n):
        lots, side = state_after(fills, t, size)
        held = sum(l[2] for l in lots)
        pos.append(side * held)
        avg.append(sum(l[1] * l[2] for l in lots) / held if held else 0.0)
        real.append(sum(tr[6] for tr in trades if tr[1] == t))
    out.append("position %d %s" % (n, " ".join(str(p) for p in pos)))
    out.append("avgprice %d %s" % (n, " ".join(repr(a) for a in avg)))
    out.append("realised %d %s" % (n, " ".join(repr(r) for r in real)))

    def closed(t):
        return [tr for tr in trades if tr[1] <= t]

    def profits(t):
        return np.array([tr[6] for tr in closed(t)], dtype=np.float64)

    def equity_curve(t):
        """Bar-by-bar equity: capital, realised profit and the open lots marked to the close."""
        eq = []
        for j in range(t + 1):
            lots, side = state_after(fills, j, size)
            realised = sum(tr[6] for tr in trades if tr[1] <= j)
            open_pl = sum((closes[j] - l[1]) * side * l[2] * size for l in lots)
            eq.append(capital + realised + open_pl)
        return np.array(eq)

    curve = equity_curve(n - 1)  # each bar's equity depends only on bars up to it

    def drawdowns(t):
        eq = curve[:t + 1]
        peak = np.maximum.accumulate(eq)
        return peak - eq, (peak - eq) / peak * 100

    def runs_of_losses(p):
        runs, cur = [], 0
        for v in p:
            if v < 0:
                cur += 1
            else:
                if cur:
                    runs.append(cur)
                cur = 0
        return runs, cur

    def episodes(p):
        """Max drawdown of each stretch of the closed-trade equity curve below its peak."""
        eq = np.concatenate([[0.0], np.cumsum(p)])
        res, peak, cur, inside = [], eq[0], 0.0, False
        for v in eq[1:]:
            if v >= peak:
                if inside:
                    res.append(cur)
                peak, cur, inside = v, 0.0, False
            else:
                inside, cur = True, max(cur, peak - v)
        if inside:
            res.append(cur)
        return res

    def years(t):
        d = day_of(dates[t]) - day_of(dates[0])
        return d / 365.0 if d > 0 else None

    def last_fill(t):
        idx = [i for i, f in enumerate(fills) if f[0] <= t]
        return idx[-1] if idx else None

    figs = {}
    N = lambda p: len(p)
    figs["BestTrade"] = lambda t: profits(t).max() if N(profits(t)) else None
    figs["TWorstTrade"] = lambda t: profits(t).min() if N(profits(t)) else None

    def pct(t):
        return np.array([tr[6] / abs(tr[3] * tr[5] * size) * 100 for tr in closed(t) if tr[3] != 0])
    figs["BestPercent"] = lambda t: pct(t).max() if len(pct(t)) else None
    figs["TWorstPercent"] = lambda t: pct(t).min() if len(pct(t)) else None
    figs["NumLossTrade"] = lambda t: int(np.sum(profits(t) < 0))
    figs["PercentWin"] = lambda t: np.mean(profits(t) > 0) * 100 if N(profits(t)) else None
    figs["SeqLoss"] = lambda t: runs_of_losses(profits(t))[1]
    figs["MaxSeqLoss"] = lambda t: max(runs_of_losses(profits(t))[0] + [runs_of_losses(profits(t))[1]])
    figs["NumSeqLoss"] = lambda t: sum(1 for r in runs_of_losses(profits(t))[0] + [runs_of_losses(profits(t))[1]]
                                       if r >= 2)

    def ttype(t):
        i = last_fill(t)
        if i is None:
            return 0
        d, k = fills[i][3], kinds[i]
        return {(1, 1): 1, (-1, 1): 3, (1, 2): 4, (-1, 2): 2, (1, 3): 5, (-1, 3): 6}[(d, k)]
    figs["TType"] = ttype
    figs["TTypeBar"] = lambda t: None if last_fill(t) is None else t - fills[last_fill(t)][0]

    def since_entry(t):
        lots, _ = state_after(fills, t, size)
        return t - lots[0][0] if lots else None
    figs["BarsSinceEntry"] = since_entry
    figs["CurrentEntries"] = lambda t: len(state_after(fills, t, size)[0])
    figs["MaxContracts"] = lambda t: max(abs(p) for p in pos[:t + 1])
    figs["TTotalDayTrade"] = lambda t: len({dates[f[0]] for f in fills if f[0] <= t})
    figs["TStandardDeviation"] = lambda t: np.std(profits(t), ddof=1) if N(profits(t)) >= 2 else None

    def sharpe(t):
        r = profits(t) / capital
        if len(r) < 2 or np.std(r, ddof=1) == 0:
            return None
        return (np.mean(r) - rf) / np.std(r, ddof=1)
    figs["TSharpeRatio"] = sharpe
    figs["MaxDrawDown"] = lambda t: drawdowns(t)[0].max()
    figs["MaxDrawDownRatio"] = lambda t: drawdowns(t)[1].max()
    net = lambda t: float(np.sum(profits(t)))
    figs["RiskRatio"] = lambda t: net(t) / drawdowns(t)[0].max() if drawdowns(t)[0].max() > 0 else None
    figs["AvgMaxDrawDown"] = lambda t: float(np.mean(episodes(profits(t)))) if episodes(profits(t)) else 0.0
    figs["PercentProfit"] = lambda t: net(t) / capital * 100

    def win_percent(t):
        p = profits(t)
        gw, gl = p[p > 0].sum(), -p[p < 0].sum()
        return gw / (gw + gl) * 100 if gw + gl > 0 else None
    figs["WinPercent"] = win_percent
    figs["SiaRateOfReturn"] = lambda t: None if years(t) is None else net(t) / capital * 100 / years(t)

    def cia(t):
        y = years(t)
        g = (capital + net(t)) / capital
        return None if y is None or g <= 0 else (g ** (1 / y) - 1) * 100
    figs["CiaRateOfReturn"] = cia
    hold = lambda t, win: [tr[1] - tr[0] for tr in closed(t) if not win or tr[6] > 0]
    figs["AvgTradeTime"] = lambda t: np.mean(hold(t, False)) if hold(t, False) else None
    figs["AvgWinTradesTime"] = lambda t: np.mean(hold(t, True)) if hold(t, True) else None

    for fname, fn in figs.items():
        res = [fn(t) for t in range(n)]
        out.append("expect _$_%s@12 %d %s" % (fname, n, " ".join("nan" if v is None else repr(float(v)) for v in res)))
    for k in (1, 2, 3):
        nser = [k] * n
        res = []
        for t in range(n):
            p = profits(t)
            res.append(p[-k] if len(p) >= k else None)
        out.append("operand %d %s" % (n, " ".join(str(v) for v in nser)))
        out.append("expect _$_NumProfit@16 %d %s" % (n, " ".join("nan" if v is None else repr(float(v)) for v in res)))
    out.append("end")


def market(n, start=3000.0, per_day=4):
    closes, dates = [], []
    v = start
    day = datetime.date(2025, 12, 29)
    for i in range(n):
        v += rng.normal(0, 4)
        closes.append(f32(round(v)))
        if i and i % per_day == 0:
            day += datetime.timedelta(days=1 if day.weekday() < 4 else 3)
        dates.append(day.year * 10000 + day.month * 100 + day.day)
    return closes, dates


def main():
    closes, dates = market(40)
    scenario("no_trades", closes, dates, [])

    closes, dates = market(60)
    losers = [(2, closes[2], 2, 1), (6, closes[6] - 20, 2, -1), (9, closes[9], 1, -1), (14, closes[14] + 15, 1, 1),
              (20, closes[20], 3, 1), (21, closes[20] - 1, 1, -1), (25, closes[25] - 30, 2, -1),
              (30, closes[30], 1, -1), (40, closes[30] + 5, 1, 1)]
    scenario("only_losers", closes, dates, losers)

    closes, dates = market(50)
    scenario("open_at_last_bar", closes, dates,
             [(3, closes[3], 2, 1), (10, closes[10], 2, -1), (20, closes[20], 1, -1), (30, closes[30], 1, 1),
              (45, closes[45], 4, 1), (49, closes[49], 1, 1)])

    closes, dates = market(70)
    scenario("partial_exits", closes, dates,
             [(2, closes[2], 5, 1), (8, closes[8], 2, -1), (12, closes[12], 3, 1), (15, closes[15], 1, -1),
              (15, closes[15] + 2, 2, -1), (30, closes[30], 3, -1), (40, closes[40], 4, -1), (50, closes[50], 2, 1),
              (55, closes[55], 2, 1)], size=5.0, capital=200000.0)

    closes, dates = market(70)
    scenario("reversals", closes, dates,
             [(1, closes[1], 3, 1), (9, closes[9], 5, -1), (18, closes[18], 4, 1), (18, closes[18] + 1, 4, -1),
              (30, closes[30], 6, 1), (42, closes[42], 3, -1), (42, closes[42], 3, -1), (60, closes[60], 1, 1)],
             rf=0.0005)

    # same-bar entry and exit, a trade with no profit, a day without fills
    closes, dates = market(30)
    scenario("same_bar_and_flat_trades", closes, dates,
             [(4, closes[4], 1, 1), (4, closes[4] + 3, 1, -1), (7, closes[7], 2, -1), (9, closes[7], 2, 1),
              (12, closes[12], 1, 1), (29, closes[29], 1, -1)])

    closes, dates = market(300)
    fills = []
    for b in range(300):
        for _ in range(int(rng.integers(0, 3)) if rng.random() < 0.15 else 0):
            fills.append((b, f32(closes[b] + float(rng.integers(-3, 4))), int(rng.integers(1, 6)),
                          1 if rng.random() < 0.5 else -1))
    scenario("random", closes, dates, fills, size=10.0, capital=500000.0)

    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
