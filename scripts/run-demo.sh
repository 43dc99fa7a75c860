#!/usr/bin/env bash
# Runs the demo from a built bin folder: OrderRelay in a scratch folder with the sample
# configuration, and a scripted trading client that logs in, exchanges a test request, waits for
# the relay's own heartbeat and logs out. Ends by itself and shows the relay's day log.
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/kx-demo.XXXXXX)
cp "$bin/OrderRelay" "$work/"
for f in "$root"/relay/config/sample/*; do cp "$f" "$work/"; done
port=$(grep -i '^Port=' "$work/CTAinfo.ini" | head -1 | cut -d= -f2 | tr -d '\r' || true)
port=${port:-8507}
echo "demo: starting OrderRelay in $work (port $port)"
"$work/OrderRelay" --dir "$work" > "$work/relay.out" 2>&1 &
relay=$!
trap 'kill -INT $relay 2>/dev/null || true; wait $relay 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
cat "$work/relay.out"
"$bin/SimTradingClient" 127.0.0.1 "$port" demo01 111111
kill -INT $relay
wait $relay || true
trap - EXIT
cat "$work/relay.out" | tail -n +2
echo "demo: the relay's day log ($work/CTALog/System):"
for f in "$work"/CTALog/System/*.Log; do echo "--- $(basename "$f")"; iconv -f GBK -t UTF-8 "$f"; done
echo "demo: done"
