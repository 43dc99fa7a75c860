#!/usr/bin/python3
"""Times numpy's vectorised forms of the window functions on the same series length.

Prints "<name> <window> <nanoseconds per bar>", the best of several repeats after a warm-up.
Usage: numpy_reference.py <bars> <name> <window>
"""
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view as windows

bars = int(sys.argv[1])
rng = np.random.default_rng(5)
x = (100 + np.cumsum(rng.normal(0, 1, bars))).astype(np.float32)
y = (x * 0.5 + rng.normal(0, 1, bars)).astype(np.float32)


def mean(w):
    c = np.cumsum(np.insert(x.astype(np.float64), 0, 0))
    return (c[w:] - c[:-w]) / w


def stdev(w):
    xd = x.astype(np.float64)
    c = np.cumsum(np.insert(xd, 0, 0))
    c2 = np.cumsum(np.insert(xd * xd, 0, 0))
    s, s2 = c[w:] - c[:-w], c2[w:] - c2[:-w]
    return np.sqrt(np.maximum(s2 - s * s / w, 0) / (w - 1))


def skew(w):
    v = windows(x.astype(np.float64), w)
    d = v - v.mean(axis=1, keepdims=True)
    m2, m3 = (d ** 2).sum(axis=1), (d ** 3).sum(axis=1)
    return w * np.sqrt(w - 1) / (w - 2) * m3 / m2 ** 1.5


def alike(w):
    xd, yd = x.astype(np.float64), y.astype(np.float64)
    def run(a):
        c = np.cumsum(np.insert(a, 0, 0))
        return c[w:] - c[:-w]
    sx, sy, sxx, syy, sxy = run(xd), run(yd), run(xd * xd), run(yd * yd), run(xd * yd)
    return (sxy - sx * sy / w) / np.sqrt((sxx - sx * sx / w) * (syy - sy * sy / w))


def median(w):
    return np.median(windows(x, w), axis=1)


def hod(w):
    v = windows(x, w)
    return 1 + (v > v[:, -1:]).sum(axis=1)


def dmax(w):
    return windows(x, w).max(axis=1)


def findhigh(w):
    return np.partition(windows(x, w), w - 2, axis=1)[:, w - 2]


funcs = {"Mean": mean, "StDev": stdev, "Skew": skew, "Alike": alike, "Median": median, "Hod": hod,
         "DMax": dmax, "FindHigh": findhigh}
name, w = sys.argv[2], int(sys.argv[3])
f = funcs[name]
best = float("inf")
f(w)  # warm-up: first touches of memory are not part of the figure
for _ in range(7):
    t0 = time.perf_counter()
    f(w)
    best = min(best, time.perf_counter() - t0)
print("%s %d %.3f" % (name, w, best * 1e9 / bars))
