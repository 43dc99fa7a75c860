#!/usr/bin/env bash
# Runs the demo from a built bin folder, in a scratch folder, and ends by itself:
#  1. three simulated trade servers (SSL, scrambled frames) on the ports of the sample accounts;
#  2. OrderRelay with the sample CTAinfo.ini;
#  3. a scripted trading client: login, test request and heartbeat, a query, about 30 s of
#     quiet until the relay's own heartbeat, logout;
#  4. each sample account logged in to its trade server through the link library, loaded by
#     name as the relay loads it, with a funds query answered;
#  5. the relay's day log.
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/kx-demo.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

cp "$bin/OrderRelay" "$work/"
for f in "$root"/relay/config/sample/*; do cp "$f" "$work/"; done
port=$(grep -i '^Port=' "$work/CTAinfo.ini" | head -1 | cut -d= -f2 | tr -d '\r')

echo "== demo: simulated trade servers"
for p in 18601 18602 18603; do
  "$bin/SimTradeServer" --port "$p" \
    --answer 11200 11250 "10901=Y|10902=0|10903=OK|10908=1|10029=1|" > "$work/trade-$p.out" 2>&1 &
  pids+=($!)
done
for p in 18601 18602 18603; do
  for _ in $(seq 50); do grep -q listening "$work/trade-$p.out" 2>/dev/null && break; sleep 0.1; done
  cat "$work/trade-$p.out"
done

echo "== demo: OrderRelay in $work"
"$work/OrderRelay" --dir "$work" > "$work/relay.out" 2>&1 &
relay=$!
pids+=($relay)
for _ in $(seq 50); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
cat "$work/relay.out"

echo "== demo: scripted trading client"
"$bin/SimTradingClient" 127.0.0.1 "${port:-8507}" demo01 111111

echo "== demo: accounts through the link library"
"$bin/LinkProbe" 127.0.0.1 18601 demo01 111111
"$bin/LinkProbe" 127.0.0.1 18602 demo02 222222
"$bin/LinkProbe" 127.0.0.1 18603 demo03 333333

kill -INT "$relay"
wait "$relay" || true
echo "== demo: OrderRelay stopped"
sed -n '/OrderRelay stopped/,$p' "$work/relay.out" | tail -n +2
echo "== demo: the relay's day log ($work/CTALog/System)"
for f in "$work"/CTALog/System/*.Log; do echo "--- $(basename "$f")"; iconv -f GBK -t UTF-8 "$f"; done
echo "== demo: done"
