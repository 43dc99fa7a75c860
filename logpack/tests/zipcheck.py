#!/usr/bin/python3
"""Checks a ZIP archive against an expected folder tree with Python's zipfile.

usage: zipcheck.py ARCHIVE EXPECTED_DIR
Every file and folder of EXPECTED_DIR must be an entry (folders end with "/"), nothing else may
be, names use "/" only, files are deflated, contents are byte-equal and CRCs match.
Names are compared as raw bytes (the archive stores GBK names without the UTF-8 flag).
Prints each problem and exits 1 when there is one.
"""
import os
import sys
import zipfile
import zlib


def raw_name(info):
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.filename.encode("cp437")


def expected_entries(root):
    out = {}
    broot = os.fsencode(root)
    for dirpath, dirnames, filenames in os.walk(broot):
        rel = os.path.relpath(dirpath, broot)
        prefix = b"" if rel == b"." else rel.replace(os.sep.encode(), b"/") + b"/"
        for d in dirnames:
            out[prefix + d + b"/"] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                out[prefix + f] = fh.read()
    return out


def main():
    archive, expected_dir = sys.argv[1], sys.argv[2]
    problems = []
    want = expected_entries(expected_dir)
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            problems.append("bad CRC or data in %r" % bad)
        got = {}
        for info in z.infolist():
            name = raw_name(info)
            if b"\\" in name:
                problems.append("backslash in %r" % name)
            if name.endswith(b"/"):
                got[name] = None
                continue
            data = z.read(info)
            if info.compress_type != zipfile.ZIP_DEFLATED:
                problems.append("%r is not deflated" % name)
            if zlib.crc32(data) & 0xFFFFFFFF != info.CRC:
                problems.append("CRC of %r" % name)
            got[name] = data
    for name in sorted(set(want) - set(got)):
        problems.append("missing %r" % name)
    for name in sorted(set(got) - set(want)):
        problems.append("unexpected %r" % name)
    for name in sorted(set(want) & set(got)):
        if want[name] != got[name]:
            problems.append("contents of %r differ" % name)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
