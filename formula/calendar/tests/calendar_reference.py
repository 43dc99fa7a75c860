#!/usr/bin/python3
"""Reference data for the calendar tests, from libraries independent of our tables.

    calendar_reference.py lunar   -> "L yyyymmdd day" for every date of lunar years 1901..2050
                                     (python3-lunardate)
    calendar_reference.py solar   -> "S year term yyyymmdd" for every term of 1901..2050: the day
                                     (UTC+8) on which the sun's apparent longitude reaches
                                     285 + 15 * (term - 1) degrees (python3-ephem)
    calendar_reference.py datediff -> "D a b days" for date numbers with year part year - 2000
                                     (Python's datetime), random pairs and boundary pairs
"""
import datetime
import random
import sys


def lunar():
    import lunardate
    starts = []
    for year in range(1901, 2052):
        for month in range(1, 13):
            for leap in (False, True):
                try:
                    starts.append((lunardate.LunarDate(year, month, 1, leap).toSolarDate(), year))
                except ValueError:
                    pass  # no such leap month
    starts.sort()
    out = []
    for (first, year), (nxt, _) in zip(starts, starts[1:]):
        if year > 2050:
            break
        d = first
        while d < nxt:
            out.append("L %s %d" % (d.strftime("%Y%m%d"), (d - first).days + 1))
            d += datetime.timedelta(days=1)
    # The month starts above come from lunardate's own conversion; spot-check the other way too.
    for line in out[::101]:
        _, ds, day = line.split()
        got = lunardate.LunarDate.fromSolarDate(int(ds[:4]), int(ds[4:6]), int(ds[6:]))
        assert got.day == int(day), (ds, got, day)
    return out


def solar():
    import ephem

    def longitude(t):
        sun = ephem.Sun()
        sun.compute(t, epoch=t)
        return float(ephem.Ecliptic(ephem.Equatorial(sun.g_ra, sun.g_dec, epoch=t), epoch=t).lon)

    out = []
    for year in range(1901, 2051):
        for term in range(1, 25):
            target = ((285 + 15 * (term - 1)) % 360) * ephem.degree
            guess = ephem.Date(datetime.datetime(year, 1, 6)) + (term - 1) * 365.2422 / 24
            lo, hi = guess - 20, guess + 20
            while hi - lo > 2e-6:
                mid = (lo + hi) / 2
                diff = (longitude(mid) - target + ephem.pi) % (2 * ephem.pi) - ephem.pi
                if diff < 0:
                    lo = mid
                else:
                    hi = mid
            day = ephem.Date((lo + hi) / 2).datetime() + datetime.timedelta(hours=8)
            out.append("S %d %d %s" % (year, term, day.strftime("%Y%m%d")))
    return out


def datediff():
    def number(d):
        return (d.year - 2000) * 10000 + d.month * 100 + d.day

    first, last = datetime.date(2000, 1, 1), datetime.date(2099, 12, 31)
    span = (last - first).days
    rng = random.Random(8)
    pairs = []
    for _ in range(4000):
        a = first + datetime.timedelta(days=rng.randint(0, span))
        b = first + datetime.timedelta(days=rng.randint(0, span))
        pairs.append((a, b))
    edges = [first, last] + [datetime.date(y, m, d) for y in (2000, 2001, 2003, 2004, 2024, 2096,
                                                              2099)
                             for (m, d) in ((1, 1), (2, 28), (3, 1), (12, 31))]
    edges += [datetime.date(y, 2, 29) for y in (2000, 2004, 2096)]
    pairs += [(a, b) for a in edges for b in edges]
    return ["D %d %d %d" % (number(a), number(b), (b - a).days) for a, b in pairs]


if __name__ == "__main__":
    print("\n".join({"lunar": lunar, "solar": solar, "datediff": datediff}[sys.argv[1]]()))
