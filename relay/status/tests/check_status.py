#!/usr/bin/python3
"""Fetches the relay's status endpoint as a monitoring client would and prints what it parsed.

  check_status.py json URL        -> "json ok", then "key=value" lines of the top level
  check_status.py metrics URL     -> "metrics ok", then one "name{labels} value" line per sample
  check_status.py status URL      -> the HTTP status code only (errors included)

JSON is read with the json module, the Prometheus text with prometheus_client's own parser, so a
document either of them rejects fails here (exit 1 with the reason)."""
import json
import sys
import urllib.error
import urllib.request

from prometheus_client.parser import text_string_to_metric_families


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return r.status, r.headers.get("Content-Type", ""), r.read().decode("utf-8")


def main():
    kind, url = sys.argv[1], sys.argv[2]
    if kind == "status":
        req = urllib.request.Request(url, method=sys.argv[3] if len(sys.argv) > 3 else "GET")
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                print(r.status)
        except urllib.error.HTTPError as e:
            print(e.code)
        return 0
    status, ctype, body = fetch(url)
    if kind == "json":
        if not ctype.startswith("application/json"):
            print("bad content type", ctype)
            return 1
        doc = json.loads(body)
        print("json ok")
        for k in sorted(doc):
            v = doc[k]
            print("%s=%s" % (k, json.dumps(v, ensure_ascii=False, sort_keys=True)))
        return 0
    if kind == "metrics":
        if not ctype.startswith("text/plain"):
            print("bad content type", ctype)
            return 1
        lines = []
        for fam in text_string_to_metric_families(body):
            for s in fam.samples:
                labels = ",".join('%s="%s"' % (k, v) for k, v in sorted(s.labels.items()))
                lines.append("%s{%s} %g" % (s.name, labels, s.value))
        print("metrics ok")
        print("\n".join(lines))
        return 0
    print("unknown kind", kind)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # the reason, for the test's message
        print("failed: %r" % (e,))
        sys.exit(1)
