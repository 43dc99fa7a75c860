#!/usr/bin/python3
"""Times numpy's (and scipy's special functions') vectorised forms of the window functions on
the same series as the benchmark.

Prints "<name> <window> <nanoseconds per bar>", the best of several repeats after a warm-up, in
CPU time of this process: on a machine shared with other work, wall time would mostly measure
the other work.
With "gaps", the series the function works on has a missing value (NaN) at the bars the benchmark
leaves without one, and each function takes numpy's usual NaN-aware form of the same rule: a
missing value left out (masked sums and counts, NaN-ignoring reductions) or, where the library
lets it take part, propagated.
Usage: numpy_reference.py <bars> <name> <window> [gaps]
"""
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view as windows
from scipy import special, stats

bars = int(sys.argv[1])
rng = np.random.default_rng(5)
x = (100 + np.cumsum(rng.normal(0, 1, bars))).astype(np.float32)
y = (x * 0.5 + rng.normal(0, 1, bars)).astype(np.float32)
ints = (6 * rng.integers(1, 9, bars)).astype(np.float32)
xd, yd = x.astype(np.float64), y.astype(np.float64)
gap = np.arange(bars) % 197 == 11  # the benchmark's gap bars


def run(a, w):
    c = np.cumsum(np.insert(a, 0, 0))
    return c[w:] - c[:-w]


def sums(w):
    return run(xd, w), run(yd, w), run(xd * xd, w), run(yd * yd, w), run(xd * yd, w)


def mean(w):
    return run(xd, w) / w


def harmean(w):
    return w / run(1 / xd, w)


def geomean(w):
    return np.exp(run(np.log(xd), w) / w)


def mular(w):
    return windows(np.ones(bars), w).prod(axis=1)


def stdev(w, ddof=1):
    s, s2 = run(xd, w), run(xd * xd, w)
    return np.sqrt(np.maximum(s2 - s * s / w, 0) / (w - ddof))


def skew(w):
    v = windows(xd, w)
    d = v - v.mean(axis=1, keepdims=True)
    m2, m3 = (d ** 2).sum(axis=1), (d ** 3).sum(axis=1)
    return w * np.sqrt(w - 1) / (w - 2) * m3 / m2 ** 1.5


def covar(w):
    sx, sy, sxx, syy, sxy = sums(w)
    return (sxy - sx * sy / w) / w


def alike(w):
    sx, sy, sxx, syy, sxy = sums(w)
    return (sxy - sx * sy / w) / np.sqrt((sxx - sx * sx / w) * (syy - sy * sy / w))


def rsq(w):
    return alike(w) ** 2


def beta(w):
    sx, sy, sxx, syy, sxy = sums(w)
    return (sxy - sx * sy / w) / (syy - sy * sy / w)


def intercept(w):
    sx, sy, sxx, syy, sxy = sums(w)
    b = (sxy - sx * sy / w) / (sxx - sx * sx / w)
    return (sy - b * sx) / w


def steyx(w):
    sx, sy, sxx, syy, sxy = sums(w)
    return np.sqrt((syy - sy * sy / w - (sxy - sx * sy / w) ** 2 / (sxx - sx * sx / w)) / (w - 2))


def ftest(w):
    va, vb = stdev(w) ** 2, (np.maximum(run(yd * yd, w) - run(yd, w) ** 2 / w, 0) / (w - 1))
    r = np.minimum(va, vb) / np.maximum(va, vb)
    p = special.fdtr(w - 1, w - 1, r)
    return 2 * np.minimum(p, 1 - p)


def ztest(w):
    z = (run(xd, w) / w - yd[w - 1:]) * np.sqrt(w) / stdev(w)
    return special.ndtr(-z)


def median(w):
    return np.median(windows(x, w), axis=1)


def mode(w):
    return stats.mode(windows(ints, w), axis=1, keepdims=False).mode


def large(w):
    return np.partition(windows(x, w), w - 2, axis=1)[:, w - 2]


def hod(w):
    v = windows(x, w)
    return 1 + (v > v[:, -1:] + 3e-7).sum(axis=1)


def findhigh(w):
    return np.partition(windows(x, w), w - 2, axis=1)[:, w - 2]


def findlow(w):
    return np.partition(windows(x, w), 1, axis=1)[:, 1]


def findhighbars(w):
    v = windows(x, w)
    k = np.partition(v, w - 2, axis=1)[:, w - 2:w - 1]
    return w - 1 - np.argmax((np.abs(v - k) <= 3e-7)[:, ::-1], axis=1)


def findlowbars(w):
    v = windows(x, w)
    k = np.partition(v, 1, axis=1)[:, 1:2]
    return w - 1 - np.argmax((np.abs(v - k) <= 3e-7)[:, ::-1], axis=1)


def gcd(w):
    return np.gcd.reduce(windows(ints.astype(np.int64), w), axis=1)


def lcm(w):
    return np.lcm.reduce(windows(ints.astype(np.int64), w), axis=1)


def dmax(w):
    return windows(x, w).max(axis=1)


def dmin(w):
    return windows(x, w).min(axis=1)


funcs = {"Mean": mean, "HarMean": harmean, "GeoMean": geomean, "Mular": mular, "StDev": stdev,
         "Drl": lambda w: stdev(w, 2), "Skew": skew, "Covar": covar, "Alike": alike, "Rsq": rsq, "Beta": beta,
         "Intercept": intercept, "SteYX": steyx, "FTest": ftest, "ZTest": ztest, "Median": median, "Mode": mode,
         "Large": large, "Hod": hod, "Rank": hod, "FindHigh": findhigh, "FindLow": findlow,
         "FindHighBars": findhighbars, "FindLowBars": findlowbars, "Gcd": gcd, "Lcm": lcm,
         "DSum": lambda w: run(xd, w), "DMax": dmax, "DMin": dmin, "DAverage": mean,
         "DVar": lambda w: stdev(w) ** 2, "DstDev": stdev}


# ---- the same with missing values: x (and ints, and Mular's ones) are NaN at the gap bars ----
xg = np.where(gap, np.nan, x).astype(np.float32)
xgd = xg.astype(np.float64)
intsg = np.where(gap, np.nan, ints)
ok = ~np.isnan(xgd)


def masked(a, w):
    """Sliding sum of a over the valid bars of xg."""
    return run(np.where(ok, a, 0), w)


def gmoments(w):
    return run(ok.astype(np.float64), w), masked(xgd, w), masked(xgd * xgd, w)


def gmean(w):
    k, s, _ = gmoments(w)
    return s / k


def gstdev(w, ddof=1):
    k, s, s2 = gmoments(w)
    return np.sqrt(np.maximum(s2 - s * s / k, 0) / (k - ddof))


def gharmean(w):
    return run(ok.astype(np.float64), w) / masked(1 / np.where(ok, xgd, 1), w)


def ggeomean(w):
    return np.exp(masked(np.log(np.where(ok, xgd, 1)), w) / w)


def gmular(w):
    return windows(np.where(gap, np.nan, 1.0), w).prod(axis=1)


def gskew(w):
    v = windows(xgd, w)
    n = (~np.isnan(v)).sum(axis=1)
    d = v - np.nanmean(v, axis=1, keepdims=True)
    m2, m3 = np.nansum(d ** 2, axis=1), np.nansum(d ** 3, axis=1)
    return n * np.sqrt(n - 1) / (n - 2) * m3 / m2 ** 1.5


def gsums(w):
    return (run(ok.astype(np.float64), w), masked(xgd, w), masked(yd, w), masked(xgd * xgd, w), masked(yd * yd, w),
            masked(xgd * yd, w))


def gcovar(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    return (sxy - sx * sy / k) / k


def galike(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    return (sxy - sx * sy / k) / np.sqrt((sxx - sx * sx / k) * (syy - sy * sy / k))


def gbeta(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    return (sxy - sx * sy / k) / (syy - sy * sy / k)


def gintercept(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    b = (sxy - sx * sy / k) / (sxx - sx * sx / k)
    return (sy - b * sx) / k


def gsteyx(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    return np.sqrt((syy - sy * sy / k - (sxy - sx * sy / k) ** 2 / (sxx - sx * sx / k)) / (k - 2))


def gftest(w):
    k, sx, sy, sxx, syy, sxy = gsums(w)
    va, vb = np.maximum(sxx - sx * sx / k, 0) / (k - 1), np.maximum(syy - sy * sy / k, 0) / (k - 1)
    r = np.minimum(va, vb) / np.maximum(va, vb)
    p = special.fdtr(k - 1, k - 1, r)
    return 2 * np.minimum(p, 1 - p)


def gztest(w):
    k, s, s2 = gmoments(w)
    z = (s / k - yd[w - 1:]) * np.sqrt(k) / np.sqrt(np.maximum(s2 - s * s / k, 0) / (k - 1))
    return special.ndtr(-z)


def kth_high(v, k):
    return np.partition(np.where(np.isnan(v), -np.inf, v), v.shape[1] - k, axis=1)[:, v.shape[1] - k]


def kth_low(v, k):
    return np.partition(np.where(np.isnan(v), np.inf, v), k - 1, axis=1)[:, k - 1]


def ghod(w):
    v = windows(xg, w)
    return 1 + (v > v[:, -1:] + 3e-7).sum(axis=1)


def gbars(w, high):
    v = windows(xg, w)
    k = (kth_high(v, 2) if high else kth_low(v, 2))[:, None]
    return w - 1 - np.argmax((np.abs(v - k) <= 3e-7)[:, ::-1], axis=1)


gaps_funcs = {"Mean": gmean, "HarMean": gharmean, "GeoMean": ggeomean, "Mular": gmular, "StDev": gstdev,
              "Drl": lambda w: gstdev(w, 2), "Skew": gskew, "Covar": gcovar, "Alike": galike,
              "Rsq": lambda w: galike(w) ** 2, "Beta": gbeta, "Intercept": gintercept, "SteYX": gsteyx,
              "FTest": gftest, "ZTest": gztest, "Median": lambda w: np.nanmedian(windows(xg, w), axis=1),
              "Mode": lambda w: stats.mode(windows(np.where(gap, 0, ints), w), axis=1, keepdims=False).mode,
              "Large": lambda w: kth_high(windows(xg, w), 2), "Hod": ghod, "Rank": ghod,
              "FindHigh": lambda w: kth_high(windows(xg, w), 2), "FindLow": lambda w: kth_low(windows(xg, w), 2),
              "FindHighBars": lambda w: gbars(w, True), "FindLowBars": lambda w: gbars(w, False),
              "Gcd": lambda w: np.gcd.reduce(windows(np.where(gap, 0, ints).astype(np.int64), w), axis=1),
              "Lcm": lambda w: np.lcm.reduce(windows(np.where(gap, 1, ints).astype(np.int64), w), axis=1),
              "DSum": lambda w: run(xgd, w), "DMax": lambda w: np.fmax.reduce(windows(xg, w), axis=1),
              "DMin": lambda w: windows(xg, w).min(axis=1), "DAverage": lambda w: run(xgd, w) / w,
              "DVar": lambda w: np.maximum(run(xgd * xgd, w) - run(xgd, w) ** 2 / w, 0) / (w - 1), "DstDev": gstdev}

name, w = sys.argv[2], int(sys.argv[3])
table = gaps_funcs if len(sys.argv) > 4 and sys.argv[4] == "gaps" else funcs
if name not in table:
    sys.exit(1)  # no vectorised form (the scans over all earlier bars)
f = table[name]
t0 = time.process_time()
f(w)  # warm-up: first touches of memory are not part of the figure
best = time.process_time() - t0
for _ in range(5 if best < 0.5 else 1):  # slow forms: one more run is enough
    t0 = time.process_time()
    f(w)
    best = min(best, time.process_time() - t0)
print("%s %d %.3f" % (name, w, best * 1e9 / bars))
