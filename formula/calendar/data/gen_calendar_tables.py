#!/usr/bin/python3
"""Writes the two calendar data tables for 1901 to 2050 from astronomy (python3-ephem).

    /usr/bin/python3 formula/calendar/data/gen_calendar_tables.py formula/calendar/data

Solar-term days are civil days of China Standard Time (UTC+8) for every year. The lunar months
follow the calendar as it was reckoned: on the Beijing meridian (UTC+7:45:40) before 1929, on
UTC+8 from 1929 on.

SolarTerms.inc: for each year and each term 1..24 (term 1 = sun's apparent longitude 285 deg in
early January, then every 15 deg), the day of the month on which the term falls.

LunarYears.inc: for each lunar year, twelve month codes and the year's length in days.
  1 short month (29)            2 long month (30)
  3 short + short leap (29+29)  4 short + long leap (29+30)
  5 long + short leap (30+29)   6 long + long leap (30+30)
Rules: a month starts on the day of the new moon; the month holding the winter solstice is
month 11; when 13 months lie between two such months, the first of them without a principal
term (a longitude that is a multiple of 30 deg) is the leap month and repeats the number of the
month before it.
"""
import datetime
import math
import os
import sys

import ephem

FIRST_YEAR, LAST_YEAR = 1901, 2050
CST = datetime.timedelta(hours=8)


def apparent_longitude(t):
    """Sun's apparent geocentric ecliptic longitude of date, degrees in [0, 360)."""
    sun = ephem.Sun()
    sun.compute(t, epoch=t)
    ra, dec = float(sun.g_ra), float(sun.g_dec)
    # true obliquity: mean (IAU 1980) plus the main nutation term
    jc = (ephem.julian_date(t) - 2451545.0) / 36525.0
    omega = math.radians(125.04452 - 1934.136261 * jc)
    eps = math.radians(23.439291 - 0.0130042 * jc + (9.20 / 3600.0) * math.cos(omega))
    lam = math.atan2(math.sin(ra) * math.cos(eps) + math.tan(dec) * math.sin(eps), math.cos(ra))
    return math.degrees(lam) % 360.0


def crossing(target, guess):
    """Time (ephem date, UT) at which the longitude reaches target, near guess (Newton steps
    on the sun's mean motion; the motion varies by only a few percent, so this converges)."""
    t = guess
    for _ in range(20):
        step = ((apparent_longitude(t) - target + 180.0) % 360.0 - 180.0) / 0.98565
        t -= step
        if abs(step) < 1e-7:  # about 0.01 s
            return t
    raise RuntimeError("no convergence for %s near %s" % (target, ephem.Date(guess)))


BEIJING_MERIDIAN = datetime.timedelta(hours=7, minutes=45, seconds=40)
MERIDIAN_CHANGE = datetime.datetime(1929, 1, 1)


def cst_date(t):
    return (ephem.Date(t).datetime() + CST).date()


def reckoned_date(t):
    """Civil day on which the calendar of the time placed instant t."""
    ut = ephem.Date(t).datetime()
    return (ut + (BEIJING_MERIDIAN if ut + CST < MERIDIAN_CHANGE else CST)).date()


def term_longitude(term):
    return (285 + 15 * (term - 1)) % 360


def term_instant(year, term):
    # rough date: term 1 near 6 January, then about 15.2 days apart
    guess = ephem.Date(datetime.datetime(year, 1, 6)) + (term - 1) * 365.2422 / 24
    return crossing(term_longitude(term), guess)


def solar_terms():
    """{(year, term): instant in UT}"""
    return {(y, k): term_instant(y, k) for y in range(FIRST_YEAR - 2, LAST_YEAR + 3)
            for k in range(1, 25)}


def new_moons(start, end):
    out, t = [], ephem.previous_new_moon(ephem.Date(start))
    while ephem.Date(t).datetime() < end:
        out.append(reckoned_date(t))
        t = ephem.next_new_moon(ephem.Date(t) + 1)
    return out


def lunar_months(terms):
    """[(lunar year, month number, leap, first day, length)] in order."""
    starts = new_moons(datetime.datetime(FIRST_YEAR - 2, 10, 1), datetime.datetime(LAST_YEAR + 2, 6, 1))
    principal = sorted(reckoned_date(t) for (y, k), t in terms.items() if k % 2 == 0)  # 300, 330...
    solstice = {y: reckoned_date(terms[(y, 24)]) for y in range(FIRST_YEAR - 2, LAST_YEAR + 3)}

    def month_of(day):
        return max(i for i, s in enumerate(starts) if s <= day)

    labels = {}
    for y in range(FIRST_YEAR - 2, LAST_YEAR + 2):
        a, b = month_of(solstice[y]), month_of(solstice[y + 1])
        leap_at = None
        if b - a == 13:
            for i in range(a + 1, b):
                if not any(starts[i] <= d < starts[i + 1] for d in principal):
                    leap_at = i
                    break
        number, year = 11, y
        for i in range(a, b):
            if i == leap_at:
                labels[i] = (year, labels[i - 1][1], True)
                continue
            labels[i] = (year, number, False)
            number += 1
            if number == 13:
                number, year = 1, year + 1
    return [(labels[i][0], labels[i][1], labels[i][2], starts[i], (starts[i + 1] - starts[i]).days)
            for i in sorted(labels) if i + 1 < len(starts)]


def lunar_records(months):
    records = []
    for year in range(FIRST_YEAR, LAST_YEAR + 1):
        ms = [m for m in months if m[0] == year]
        codes = []
        for i, (_, number, leap, _, days) in enumerate(ms):
            if leap:
                continue
            nxt = ms[i + 1] if i + 1 < len(ms) else None
            if nxt and nxt[2]:
                codes.append({(29, 29): 3, (29, 30): 4, (30, 29): 5, (30, 30): 6}[(days, nxt[4])])
            else:
                codes.append({29: 1, 30: 2}[days])
        assert len(codes) == 12, (year, ms)
        records.append((codes, sum(m[4] for m in ms), ms[0][3]))
    return records


def write(path, header, rows):
    with open(path, "w") as f:
        f.write("// Data: generated by gen_calendar_tables.py; do not edit.\n")
        for line in header:
            f.write("// " + line + "\n")
        for comment, values in rows:
            f.write(" " + ", ".join("%d" % v for v in values) + ",  // " + comment + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    terms = solar_terms()
    write(os.path.join(out, "SolarTerms.inc"),
          ["Day of the month of solar terms 1..24, one row per year %d..%d (UTC+8)."
           % (FIRST_YEAR, LAST_YEAR)],
          [("%d" % y, [cst_date(terms[(y, k)]).day for k in range(1, 25)])
           for y in range(FIRST_YEAR, LAST_YEAR + 1)])
    records = lunar_records(lunar_months(terms))
    write(os.path.join(out, "LunarYears.inc"),
          ["Twelve month codes and the length in days of lunar years %d..%d (UTC+8)."
           % (FIRST_YEAR, LAST_YEAR)],
          [("%d, first day %s" % (FIRST_YEAR + i, first.isoformat()), codes + [length])
           for i, (codes, length, first) in enumerate(records)])


if __name__ == "__main__":
    main()
