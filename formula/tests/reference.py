#!/usr/bin/python3
"""Reference values for the formula functions, computed with numpy and scipy.

Writes a case file that the C++ test reads:
    case <decorated name> <first> <last> <relative tolerance> <absolute tolerance>
    S <count> <values...>      a series operand (float32 values, -1e14 = missing)
    f <value> / i <value> / c <text>
    expect <count> <values...> results for bars first..last ("nan" = no value)
    end
Each function is computed from its definition bar by bar with numpy/scipy doing the numerics,
independently of the library's sliding-window code. Usage: reference.py <output file>
"""
import math
import sys

import numpy as np
from scipy import special, stats

MISSING = np.float32(-1e14)
rng = np.random.default_rng(20261212)
out = []


def trunc(v):
    return int(math.trunc(float(v)))


def valid(v):
    return np.isfinite(v) and v >= np.float32(-1e12)


def series(n, lo=80.0, hi=120.0, missing=0.08, step=None):
    v = rng.uniform(lo, hi, n)
    if step:
        v = np.round(v / step) * step
    v = v.astype(np.float32)
    v[rng.random(n) < missing] = MISSING
    return v


def lengths(n, lo=-1, hi=30, zero_share=0.03, steady=None):
    if steady is not None:
        return np.full(n, steady, dtype=np.float32)  # one N at every bar
    v = rng.integers(lo, hi + 1, n).astype(np.float32)
    v[rng.random(n) < zero_share] = 0
    return v


def emit(name, operands, results, first=0, rel=1e-6, abs_=1e-9):
    last = first + len(results) - 1
    out.append("case %s %d %d %g %g" % (name, first, last, rel, abs_))
    for kind, v in operands:
        if kind == "S":
            out.append("S %d %s" % (len(v), " ".join(repr(float(x)) for x in v)))
        else:
            out.append("%s %s" % (kind, v))
    vals = []
    for r in results:
        # a result beyond the float range has no value either
        bad = r is None or not np.isfinite(r) or abs(float(r)) > 3.4028234663852886e38
        vals.append("nan" if bad else repr(float(np.float64(r))))
    out.append("expect %d %s" % (len(vals), " ".join(vals)))
    out.append("end")


def window(x, t, n):
    """The window's values (valid only) and whether the window exists."""
    if n <= 0 or t < n - 1:
        return None
    w = x[t - n + 1:t + 1]
    return np.array([float(v) for v in w if valid(v)])


def run_window(name, x, nser, fn, first=0, **kw):
    res = []
    for t in range(first, len(x)):
        n = int(nser[t]) if valid(nser[t]) else None
        if n is None:
            res.append(None)
            continue
        res.append(fn(t, n))
    emit(name, [("S", x), ("S", nser)], res, first, **kw)


# ---- one-series window statistics ----------------------------------------------------------
def one_series_cases(bars, hi_len, steady=None, missing=0.08):
    x = series(bars, missing=missing)
    nser = lengths(bars, -1, hi_len, steady=steady)

    def w(t, n):
        return window(x, t, n)

    def mean(t, n):
        v = w(t, n)
        return None if v is None or len(v) == 0 else np.mean(v)

    def harmean(t, n):
        v = w(t, n)
        if v is None or not valid(x[t]):
            return None
        v = v[v != 0]
        s = np.sum(1.0 / v)
        return None if s == 0 else len(v) / s

    def geomean(t, n):
        v = w(t, n)
        if v is None or not valid(x[t]):
            return None
        return float(x[t]) if n == 1 else np.exp(np.sum(np.log(v)) / n)

    def mular(t, n):
        if n < 0 or (n > 0 and t < n - 1):
            return None
        lo = 0 if n == 0 else t - n + 1
        seg = x[lo:t + 1]
        if any(not valid(v) for v in seg):
            return None
        return np.prod(seg.astype(np.float64))

    def stdev(t, n):
        v = w(t, n)
        if v is None or n < 2 or len(v) < 2 or not valid(x[t]):
            return None
        return np.std(v, ddof=1)

    def drl(t, n):
        v = w(t, n)
        if v is None or n < 3 or len(v) < 3 or not valid(x[t]):
            return None
        return math.sqrt(np.sum((v - v.mean()) ** 2) / (len(v) - 2))

    def skew(t, n):
        v = w(t, n)
        if v is None or n < 3 or len(v) < 3 or not valid(x[t]) or np.var(v) == 0:
            return None
        return stats.skew(v, bias=False)  # equals n/((n-1)(n-2)) sum(((x-m)/s)^3)

    run_window("_$_Mean@20", x, nser, mean)
    run_window("_$_HarMean@20", x, nser, harmean)
    run_window("_$_GeoMean@20", x, nser, geomean)
    run_window("_$_StDev@20", x, nser, stdev)
    run_window("_$_Drl@20", x, nser, drl)
    run_window("_$_Skew@20", x, nser, skew, rel=1e-5, abs_=1e-5)
    xs = series(bars, 0.9, 1.1, missing=min(missing, 0.03))  # products stay within float range
    nn = lengths(bars, -1, min(hi_len, 40), steady=steady)
    x_saved = x
    x = xs
    run_window("_$_Mular@20", xs, nn, mular, rel=1e-5)
    x = x_saved

    mu = series(bars, 95, 105, missing=min(missing, 0.05))

    def ztest(t, n):
        v = w(t, n)
        if v is None or len(v) < 2 or not valid(x[t]) or not valid(mu[t]) or np.std(v) == 0:
            return None
        z = (v.mean() - float(mu[t])) * math.sqrt(len(v)) / np.std(v, ddof=1)
        return stats.norm.sf(z)

    res = []
    for t in range(bars):
        n = int(nser[t]) if valid(nser[t]) else -1
        res.append(ztest(t, n))
    emit("_$_ZTest@24", [("S", x), ("S", mu), ("S", nser)], res, rel=1e-5, abs_=1e-6)


# ---- ordering ----------------------------------------------------------------------------
def order_cases(bars, hi_len):
    x = series(bars, 90, 110, step=0.5)  # ties
    nser = lengths(bars, -1, hi_len)

    def median(t, n):
        if n < 0 or not valid(x[t]):
            return None
        if n <= 1:
            return float(x[t])
        v = window(x, t, n)
        return None if v is None else np.median(v)

    def mode(t, n):
        v = window(x, t, n)
        if v is None or len(v) == 0:
            return None
        vals, counts = np.unique(v, return_counts=True)
        best = counts.max()
        if best < 2:
            return None
        # tie: the value reaching the top count first when counting back from t
        seen = {}
        for i in range(t, t - n, -1):
            if valid(x[i]):
                seen[float(x[i])] = seen.get(float(x[i]), 0) + 1
                if seen[float(x[i])] == best:
                    return float(x[i])
        return None

    def large(k):
        def f(t, n):
            v = window(x, t, n)
            if v is None or k < 1 or k > n or len(v) == 0:
                return None
            d = np.unique(v)[::-1]
            return d[k - 1] if k <= len(d) else d[-1]
        return f

    def rank(order):
        def f(t, n):
            if n < 0 or not valid(x[t]):
                return None
            if n == 0:
                return 1
            v = window(x, t, n)
            if v is None:
                return None
            key = -v if order == 1 else v
            me = -float(x[t]) if order == 1 else float(x[t])
            return stats.rankdata(np.append(key, me), method="min")[-1]
        return f

    run_window("_$_Median@20", x, nser, median)
    run_window("_$_Mode@20", x, nser, mode)
    run_window("_$_Hod@20", x, nser, rank(1), rel=0, abs_=0)
    for k in (1, 3):
        res = [large(k)(t, int(nser[t])) for t in range(bars)]
        emit("_$_Large@24", [("S", x), ("S", nser), ("i", k)], res)
    for order in (1, 2, 3):
        res = [rank(order)(t, int(nser[t])) if order in (1, 2) else None for t in range(bars)]
        emit("_$_Rank@24", [("S", x), ("S", nser), ("i", order)], res, rel=0, abs_=0)

    off = lengths(bars, -1, 5, 0.2)
    ln = lengths(bars, 0, hi_len)
    kk = lengths(bars, 0, 4)
    for name, high, bars_back in (("FindHigh", True, False), ("FindLow", False, False),
                                  ("FindHighBars", True, True), ("FindLowBars", False, True)):
        res = []
        for t in range(bars):
            o, L, k = int(off[t]), int(ln[t]), int(kk[t])
            if o < 0 or L < 1 or k < 1 or k > L or t < L + o - 1:
                res.append(None)
                continue
            seg = [(float(x[i]), i) for i in range(t - o - L + 1, t - o + 1) if valid(x[i])]
            if k > len(seg):
                res.append(None)
                continue
            vals = sorted(v for v, _ in seg)
            v = vals[-k] if high else vals[k - 1]
            if not bars_back:
                res.append(v)
            else:
                res.append(t - max(i for u, i in seg if abs(u - v) <= 3e-7))
        emit("_$_%s@28" % name, [("S", x), ("S", off), ("S", ln), ("S", kk)], res, rel=0, abs_=0)


# ---- two series ----------------------------------------------------------------------------
def pair_cases(bars, hi_len, steady=None, missing=0.08):
    x = series(bars, missing=missing)
    y = (x * 0.3 + series(bars, 0, 20, missing=min(missing, 0.05))).astype(np.float32)
    y[~np.array([valid(v) for v in x])] = MISSING
    nser = lengths(bars, -1, hi_len, steady=steady)

    def pairs(t, n):
        if n <= 0 or t < n - 1 or not valid(x[t]) or not valid(y[t]):
            return None
        idx = [i for i in range(t - n + 1, t + 1) if valid(x[i]) and valid(y[i])]
        return np.array([float(x[i]) for i in idx]), np.array([float(y[i]) for i in idx])

    def covar(a, b):
        return np.cov(a, b, bias=True)[0, 1]  # divides by n

    def alike(a, b):
        if np.var(a) == 0 or np.var(b) == 0:
            return None
        return np.corrcoef(a, b)[0, 1]

    def rsq(a, b):
        if len(a) < 2 or np.var(a) == 0 or np.var(b) == 0:
            return 0.0
        return np.corrcoef(a, b)[0, 1] ** 2

    def beta(a, b):
        if len(a) < 2 or np.var(a) == 0 or np.var(b) == 0:
            return 0.0
        return stats.linregress(b, a).slope  # slope of X on Y

    def intercept(a, b):
        if len(a) < 2 or np.var(a) == 0:
            return None
        return stats.linregress(a, b).intercept

    def steyx(n):
        def f(a, b):
            if n < 3 or len(a) < 3 or np.var(a) == 0:
                return None
            r = stats.linregress(a, b)
            resid = b - (r.intercept + r.slope * a)
            return math.sqrt(np.sum(resid ** 2) / (len(a) - 2))
        return f

    def ftest(a, b):
        if len(a) < 2:
            return None
        va, vb = np.var(a, ddof=1), np.var(b, ddof=1)
        if abs(va) <= 3e-7 or abs(vb) <= 3e-7:
            return 0.0
        r = min(va, vb) / max(va, vb)
        d = len(a) - 1
        return 2 * min(stats.f.cdf(r, d, d), stats.f.sf(r, d, d))

    for name, fn, rel, ab in (("Covar", covar, 1e-6, 1e-6), ("Alike", alike, 1e-6, 1e-6),
                              ("Rsq", rsq, 1e-6, 1e-6), ("Beta", beta, 1e-6, 1e-6),
                              ("Intercept", intercept, 1e-6, 1e-5), ("SteYX", None, 1e-6, 1e-6),
                              ("FTest", ftest, 1e-5, 1e-6)):
        res = []
        for t in range(bars):
            n = int(nser[t])
            p = pairs(t, n)
            if p is None or len(p[0]) == 0:
                res.append(None)
                continue
            f = steyx(n) if name == "SteYX" else fn
            res.append(f(*p))
        emit("_$_%s@24" % name, [("S", x), ("S", y), ("S", nser)], res, rel=rel, abs_=ab)


# ---- conditional windows -------------------------------------------------------------------
def select_cases(bars, hi_len, missing=0.08, steady=None, holds_share=0.6):
    x = series(bars, missing=missing)
    c = (rng.random(bars) < holds_share).astype(np.float32)
    if holds_share < 1:
        c[rng.random(bars) < 0.05] = MISSING
    nser = lengths(bars, -1, hi_len, steady=steady)

    def holds(t):
        return valid(c[t]) and c[t] != 0

    def plain(fn, need_x=False):
        def f(t, n):
            if not holds(t):
                return None
            if need_x and not valid(x[t]):
                return None
            v = window(x, t, n)
            return None if v is None or len(v) == 0 else fn(v)
        return f

    def gapless(fn):
        # missing values take part: a window with a gap has no sum and no minimum
        def f(t, n):
            if not holds(t) or n <= 0 or t < n - 1:
                return None
            w = x[t - n + 1:t + 1]
            return None if not all(valid(v) for v in w) else fn(w.astype(np.float64))
        return f

    def picked(t, n):
        """X at the newest n bars where C holds; None when one of them is missing."""
        vals = [x[i] for i in range(t, -1, -1) if holds(i)][:n]
        return None if not all(valid(v) for v in vals) else np.array(vals, dtype=np.float64)

    def daverage(t, n):
        if not holds(t) or n <= 0:
            return None
        v = picked(t, n)
        return None if v is None or len(v) == 0 else np.sum(v) / n

    def dvar(t, n):
        if not holds(t) or n <= 0:
            return None
        v = picked(t, n)
        if v is None or len(v) == 0:
            return None
        s, s2 = np.sum(v), np.sum(v * v)
        if n == 1:
            return s2 - s * s
        # the mean-centred form of (s2 - s^2/N) / (N - 1) to keep float64 from cancelling
        k = len(v)
        m2 = np.sum((v - v.mean()) ** 2)
        return (m2 + s * s * (n - k) / (k * n)) / (n - 1)

    run_window("_$_DSum@24", x, nser, gapless(np.sum))
    run_window("_$_DMax@24", x, nser, plain(np.max))
    run_window("_$_DMin@24", x, nser, gapless(np.min))
    run_window("_$_DstDev@24", x, nser,
               plain(lambda v: np.std(v, ddof=1) if len(v) >= 2 else None, need_x=True))
    run_window("_$_DAverage@24", x, nser, daverage)
    run_window("_$_DVar@24", x, nser, dvar, rel=1e-5, abs_=1e-4)
    # the operand order is N, X, C: rewrite the last cases' operands accordingly
    for name in ("DSum", "DMax", "DMin", "DstDev", "DAverage", "DVar"):
        fix_operands("_$_%s@24" % name, [("S", nser), ("S", x), ("S", c)])


def fix_operands(name, operands):
    for i in range(len(out) - 1, -1, -1):
        if out[i].startswith("case " + name + " "):
            j = i + 1
            while not out[j].startswith("expect"):
                j += 1
            lines = []
            for kind, v in operands:
                lines.append("S %d %s" % (len(v), " ".join(repr(float(q)) for q in v)))
            out[i + 1:j] = lines
            return


# ---- scans ---------------------------------------------------------------------------------
def scan_cases(bars):
    x = series(bars, 90, 110, step=0.5)
    nser = lengths(bars, -1, 4)
    for name, higher in (("NewHBars", True), ("NewLBars", False)):
        res = []
        for t in range(bars):
            n = int(nser[t])
            if t < 2 or not valid(x[t]) or n < 1:
                res.append(None)
                continue
            found = [j for j in range(t - 1, -1, -1)
                     if valid(x[j]) and (x[j] > x[t] if higher else x[j] < x[t])]
            if not found:
                res.append(None)
            elif len(found) < n:
                res.append(t)
            else:
                res.append(t - found[n - 1])
        emit("_$_%s@20" % name, [("S", x), ("S", nser)], res, rel=0, abs_=0)

    res = []
    for t in range(bars):
        if not valid(x[t]):
            res.append(None)
            continue
        k = 0
        for j in range(t - 1, -1, -1):
            if valid(x[j]) and x[j] < x[t]:
                k += 1
            else:
                break
        res.append(1 + k)
    emit("_$_TopRange@16", [("S", x)], res, rel=0, abs_=0)

    cnd = np.zeros(bars, dtype=np.float32)
    cnd[bars // 3] = 1
    cnd[bars // 2] = 1
    cnd[5] = MISSING
    res = [t - bars // 3 if t >= bars // 3 else 0 for t in range(bars)]
    emit("_$_BarsSince@16", [("S", cnd)], res, rel=0, abs_=0)

    xs = series(bars, -5, 20, missing=0.1)
    target = series(bars, 0, 60, missing=0.05)
    res = []
    for t in range(1, bars):
        if not valid(xs[t]) or not valid(target[t]):
            res.append(None)
            continue
        if t == 1 or xs[t] >= target[t]:
            res.append(0)
            continue
        total, k, got = float(xs[t]), 0, None
        for j in range(t - 1, -1, -1):
            if valid(xs[j]):
                total += float(xs[j])
                k += 1
                if total >= float(target[t]):
                    got = k
                    break
        res.append(got)
    emit("_$_SumBars@20", [("S", xs), ("S", target)], res, first=1, rel=0, abs_=0)

    a, b = 0.8, 0.2
    res, y = [], None
    for t in range(bars):
        if not valid(x[t]):
            res.append(None)  # skipped: keeps the fresh buffer's no value
            continue
        if y is None:
            y = b * float(x[t])
        y = a * y + b * float(x[t])
        res.append(y)
    emit("_$_Tma@24", [("S", x), ("f", a), ("f", b)], res)

    g = series(bars, 1, 400, missing=0.05, step=6)
    g[rng.random(bars) < 0.02] = 0.5  # floors to 0: no value
    nn = lengths(bars, -1, 6)
    for name in ("Gcd", "Lcm"):
        res = []
        for t in range(bars):
            n = int(nn[t])
            v = window(g, t, n)
            if v is None or len(v) == 0:
                res.append(None)
                continue
            ints = np.floor(np.abs(v) if name == "Lcm" else v).astype(np.int64)
            if np.any(ints <= 0):
                res.append(None)
                continue
            r = np.gcd.reduce(ints) if name == "Gcd" else np.lcm.reduce(ints)
            res.append(float(r))
        emit("_$_%s@20" % name, [("S", g), ("S", nn)], res, rel=1e-7, abs_=0)


# ---- one-bar functions -----------------------------------------------------------------------
def math_cases():
    x = np.array([-3.5, -1.0, -0.5, 0.0, 0.25, 0.999, 1.0, 1.5, 2.0, 2.5, 7.9, 20.0, 33.0, 40.0, 1e13, float(MISSING)],
                 dtype=np.float32)

    def each(name, fn, vals, **kw):
        emit(name, [("S", vals)], [fn(float(v)) if valid(v) else None for v in vals], **kw)

    each("_$_ACosh@16", lambda v: math.acosh(v) if v >= 1 else None, x)
    each("_$_ASinh@16", math.asinh, x)
    each("_$_ATanh@16", lambda v: math.atanh(v) if abs(v) < 1 else None, x)
    each("_$_Cosh@16", lambda v: math.cosh(v) if abs(v) < 80 else None, x)
    each("_$_Even@16", lambda v: None if abs(v) >= 1e12 else math.copysign(math.ceil(abs(v) / 2) * 2, v) if v else 0.0, x)

    def fact(v):
        if abs(v) >= 1e12:
            return None
        n = trunc(v)
        return float(special.factorial(n, exact=True)) if n >= 1 else 1.0 / special.factorial(1 - n, exact=True)

    each("_$_Fact@16", fact, x)

    def factdouble(v):
        if v < 0:
            return None
        if v < 1:
            return 1.0
        if v > 400:
            return None  # beyond the float range
        return float(special.factorial2(trunc(v), exact=True))

    each("_$_FactDouble@16", factdouble, x)
    each("_$_GammaLn@16", lambda v: special.gammaln(v) if v > 0 else None, x)

    n = np.array([10, 10, 52, 7.9, 30, 5, -1, 100], dtype=np.float32)
    k = np.array([3, 0, 5, 2.5, 15, 6, 0, 50], dtype=np.float32)
    res = [special.comb(trunc(a), trunc(b)) if 0 <= trunc(b) <= trunc(a) else None
           for a, b in zip(n, k)]
    emit("_$_Combin@20", [("S", n), ("S", k)], res)

    bx = np.array([0.0, 0.5, 1.0, 2.5, -2.5, 10.0, 30.0, 3.0, 0.0, 1.5], dtype=np.float32)
    bn = np.array([0, 0, 1, 2, 3, 5, 2, 20, 3, -1], dtype=np.float32)

    def bessel(fn, positive):
        res = []
        for a, b in zip(bx, bn):
            o = trunc(b)
            if o < 0 or (positive and a <= 0):
                res.append(None)
            else:
                res.append(fn(o, float(a)))
        return res

    emit("_$_BesselJ@20", [("S", bx), ("S", bn)], bessel(special.jv, False), rel=1e-6, abs_=1e-7)
    emit("_$_BesselY@20", [("S", bx), ("S", bn)], bessel(special.yv, True), rel=1e-6, abs_=1e-7)
    emit("_$_BesselK@20", [("S", bx), ("S", bn)], bessel(special.kv, True), rel=1e-6, abs_=1e-12)


def dist_cases():
    bars = 40
    x = rng.uniform(-3, 3, bars).astype(np.float32)
    mu = rng.uniform(-1, 1, bars).astype(np.float32)
    sg = rng.uniform(-0.2, 2, bars).astype(np.float32)
    sg[3] = 0
    for cum in (1, 0):
        res = [None if s <= 0 else (stats.norm.cdf(a, m, s) if cum else stats.norm.pdf(a, m, s))
               for a, m, s in zip(x, mu, sg)]
        emit("_$_NormDist@28", [("S", x), ("S", mu), ("S", sg), ("i", cum)], res, abs_=1e-9)
    xp = np.abs(x) + np.float32(0.01)
    xp[2] = 0
    res = [None if a <= 0 or s <= 0 else stats.norm.cdf((math.log(a) - m) / s) for a, m, s in zip(xp, mu, sg)]
    emit("_$_LogNormDist@24", [("S", xp), ("S", mu), ("S", sg)], res)
    p = rng.uniform(-0.1, 1.1, bars).astype(np.float32)
    p[0], p[1] = 0, 1
    res = [None if not (0 < a < 1) or s <= 0 else math.exp(m + s * stats.norm.ppf(a)) for a, m, s in zip(p, mu, sg)]
    emit("_$_LogInv@24", [("S", p), ("S", mu), ("S", sg)], res)
    size = rng.integers(-1, 50, bars).astype(np.float32)
    sd = np.abs(sg)
    for alpha in (0.05, 0.5):
        res = [None if s <= 0 or trunc(z) < 1 else stats.norm.ppf(1 - alpha / 2) * s / math.sqrt(trunc(z))
               for s, z in zip(sd, size)]
        emit("_$_Confidence@24", [("f", alpha), ("S", sd), ("S", size)], res)
    lam = rng.uniform(-0.5, 3, bars).astype(np.float32)
    for cum in (1, 0):
        res = []
        for a, l in zip(x, lam):
            if l <= 0:
                res.append(None)
            elif cum:
                res.append(stats.expon.cdf(a, scale=1 / l) if a >= 0 else 0.0)
            else:
                res.append(stats.expon.pdf(a, scale=1 / l) if a > 0 else 0.0)
        emit("_$_ExponDist@24", [("S", x), ("S", lam), ("i", cum)], res)

    def scalar(name, args, value, rel=1e-6, abs_=1e-12):
        emit(name, [("f", a) for a in args], [value] * 3, first=2, rel=rel, abs_=abs_)

    for xv, a, b in ((2.0, 3.0, 2.0), (0.5, 0.7, 1.5), (15.0, 9.0, 0.5), (7.0, 1e6, 1e-5)):
        scalar("_$_GammaDist@28", (xv, a, b, 1), stats.gamma.cdf(xv, a, scale=b))
        scalar("_$_GammaDist@28", (xv, a, b, 0), stats.gamma.pdf(xv, a, scale=b))
    scalar("_$_GammaDist@28", (-1.0, 2.0, 2.0, 1), None)
    for pv, a, b in ((0.5, 3.0, 2.0), (0.01, 0.7, 1.5), (0.99, 9.0, 0.5)):
        scalar("_$_GammaInv@24", (pv, a, b), stats.gamma.ppf(pv, a, scale=b))
    scalar("_$_GammaInv@24", (1e-7, 2.0, 1.0), 0.0)
    scalar("_$_GammaInv@24", (1.0, 2.0, 1.0), None)
    for k, n, pv in ((3, 10, 0.3), (0, 5, 0.5), (40, 100, 0.45), (7, 7, 0.9), (2.9, 6.5, 0.25)):
        kt, nt = trunc(k), trunc(n)
        scalar("_$_BiNomDist@28", (k, n, pv, 1), stats.binom.cdf(kt, nt, pv))
        scalar("_$_BiNomDist@28", (k, n, pv, 0), stats.binom.pmf(kt, nt, pv))
    scalar("_$_BiNomDist@28", (3, 10, 1.0, 0), 0.0)
    scalar("_$_BiNomDist@28", (10, 10, 1.0, 0), 1.0)
    scalar("_$_BiNomDist@28", (3, 2, 0.5, 0), None)
    nn = np.array([10, 20, 100, 5, -1, 30], dtype=np.float32)
    pp = np.array([0.3, 0.5, 0.01, 0.9, 0.5, 1.2], dtype=np.float32)
    aa = np.array([0.5, 0.95, 0.2, 0.0, 0.5, 0.5], dtype=np.float32)
    res = [None if n < 0 or not (0 <= p <= 1) or not (0 <= a <= 1) else 0 if a == 0  # scipy's ppf(0) is its lower bound -1; the smallest k with cdf >= 0 is 0
           else stats.binom.ppf(float(a), int(n), float(p))
           for n, p, a in zip(nn, pp, aa)]
    emit("_$_CritBiNom@24", [("S", nn), ("S", pp), ("S", aa)], res, rel=0, abs_=0)
    ff = np.array([0, 3, 10, 2, -1, 5], dtype=np.float32)
    ss = np.array([1, 2, 5, 0, 2, 3], dtype=np.float32)
    pp = np.array([0.5, 0.3, 0.7, 0.5, 0.5, 1.0], dtype=np.float32)
    res = [None if f < 0 or s < 1 or not (0 <= p <= 1) else stats.nbinom.pmf(int(f), int(s), float(p))
           for f, s, p in zip(ff, ss, pp)]
    emit("_$_NegBiNomDist@24", [("S", ff), ("S", ss), ("S", pp)], res)
    for k, n, K, M in ((1, 4, 8, 20), (0, 5, 3, 30), (5, 10, 20, 1000), (3, 3, 2, 10)):
        valid_args = M >= n and M >= K and n >= k and K >= k and M - K >= n - k
        scalar("_$_HypGeomDist@28", (k, n, K, M), stats.hypergeom.pmf(k, M, K, n) if valid_args else None)
    for xv, m in ((2, 3.5), (0, 0.2), (30, 25.0), (4.7, 1.0)):
        scalar("_$_Poisson@24", (xv, m, 1), stats.poisson.cdf(trunc(xv), m))
        scalar("_$_Poisson@24", (xv, m, 0), stats.poisson.pmf(trunc(xv), m))
    scalar("_$_Poisson@24", (-1, 2.0, 1), -1.0)

    # Operands so large that a loop over them would run for hours: the results must still be right
    # (the incomplete gamma function above 2^20 is a normal approximation, hence the looser ones).
    scalar("_$_BiNomDist@28", (5e8, 1e9, 0.5, 1), stats.binom.cdf(5e8, 1e9, 0.5))
    scalar("_$_Poisson@24", (1e9, 1e9, 1), stats.poisson.cdf(1e9, 1e9), rel=0, abs_=2e-3)
    scalar("_$_GammaInv@24", (0.5, 1e30, 1.0), stats.gamma.ppf(0.5, 1e30), rel=1e-6)
    scalar("_$_GammaDist@28", (1e30, 1e30, 1.0, 1), stats.gamma.cdf(1e30, 1e30), rel=0, abs_=2e-3)
    scalar("_$_HypGeomDist@28", (1e8, 2e8, 3e8, 1e9), stats.hypergeom.pmf(1e8, 1e9, 3e8, 2e8), rel=0, abs_=1e-12)
    big = np.array([2e9], dtype=np.float32)
    emit("_$_CritBiNom@24", [("S", big), ("S", np.array([0.5], dtype=np.float32)),
                             ("S", np.array([0.5], dtype=np.float32))], [stats.binom.ppf(0.5, 2e9, 0.5)], rel=0, abs_=0)
    emit("_$_NegBiNomDist@24", [("S", np.array([1e9], dtype=np.float32)), ("S", np.array([1e9], dtype=np.float32)),
                                ("S", np.array([0.5], dtype=np.float32))], [stats.nbinom.pmf(1e9, 1e9, 0.5)], rel=1e-5)
    emit("_$_BesselY@20", [("S", np.array([1e6], dtype=np.float32)), ("S", np.array([1e5], dtype=np.float32))],
         [special.yv(1e5, 1e6)], rel=1e-5)
    # J_100 at 3e38 is below 1e-19 in size; only its size can be asked of a float argument
    emit("_$_BesselJ@20", [("S", np.array([3e38], dtype=np.float32)), ("S", np.array([100], dtype=np.float32))],
         [0.0], rel=0, abs_=1e-19)

    xs = rng.uniform(0, 10, bars).astype(np.float32)
    ms = rng.uniform(0, 10, bars).astype(np.float32)
    emit("_$_Standardize@24", [("S", xs), ("S", ms), ("f", 2.5)], [(a - m) / 2.5 for a, m in zip(xs, ms)])


def main():
    one_series_cases(150, 25)
    one_series_cases(700, 260)  # long windows: sliding sums are rebuilt many times
    order_cases(150, 25)
    order_cases(600, 200)
    pair_cases(150, 25)
    pair_cases(600, 220)
    select_cases(150, 25)
    select_cases(500, 120)
    select_cases(400, 40, missing=0.005)  # windows without gaps: sums and minima that exist
    # One N everywhere and no gaps: the windows slide at a fixed width (their own code path), over
    # series long enough for many rebuilds of the sliding sums, and with N = 1 and 2 at the edges.
    for n in (1, 2, 3, 17, 64, 65):  # 64 and 65: the two ways of forming a product
        one_series_cases(300, 0, steady=n, missing=0)
    for n in (2, 3, 17, 65):
        pair_cases(300, 0, steady=n, missing=0)
    for n in (1, 2, 17):
        select_cases(300, 0, missing=0, steady=n, holds_share=1)
    select_cases(300, 0, missing=0, steady=9, holds_share=0.97)  # C fails now and then
    pair_cases(330, 0, steady=250, missing=0)  # FTest's finite sums at a long window
    scan_cases(200)
    math_cases()
    dist_cases()
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
