#!/usr/bin/env bash
# Runs the demo from a built bin folder, in a scratch folder, and ends by itself:
#  1. three simulated trade servers (SSL, scrambled frames), each holding one sample account
#     with funds, positions, orders, fills and trading codes, on the ports of the sample accounts;
#  2. OrderRelay with the sample CTAinfo.ini and the link library beside it;
#  3. a scripted trading client, talking to the relay alone: login (the relay logs all three
#     accounts in), trading codes, funds, positions, orders and fills merged over the three
#     accounts, an order placed on one account and cancelled, with its answers and pushes, logout;
#  4. the relay's day log;
#  5. the trade engine, loaded by a small host program, logging one sample account in directly
#     and asking for its funds; its automation log is then deciphered with openssl.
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
# The relay loads the link library by its Windows name from its own folder.
cp -L "$bin/libCTA_LinkManager.so" "$work/"
for f in "$root"/relay/config/sample/*; do cp "$f" "$work/"; done
port=$(grep -i '^Port=' "$work/CTAinfo.ini" | head -1 | cut -d= -f2 | tr -d '\r')

echo "== demo: simulated trade servers"
n=1
for p in 18601 18602 18603; do
  "$bin/SimTradeServer" --port "$p" --book "demo0$n" "$n" > "$work/trade-$p.out" 2>&1 &
  pids+=($!)
  n=$((n + 1))
done
for p in 18601 18602 18603; do
  for _ in $(seq 50); do grep -q listening "$work/trade-$p.out" 2>/dev/null && break; sleep 0.1; done
  cat "$work/trade-$p.out"
done

echo "== demo: OrderRelay in $work"
"$work/OrderRelay" --headless --dir "$work" > "$work/relay.out" 2>&1 &
relay=$!
pids+=($relay)
for _ in $(seq 50); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
cat "$work/relay.out"

echo "== demo: scripted trading client (through the relay only)"
status=0
"$bin/SimTradingClient" 127.0.0.1 "${port:-8507}" demo01 111111 demo02 || status=$?

kill -INT "$relay"
wait "$relay" || true
echo "== demo: OrderRelay stopped"
sed -n '/OrderRelay stopped/,$p' "$work/relay.out" | tail -n +2
echo "== demo: the relay's day log ($work/CTALog/System)"
for f in "$work"/CTALog/System/*.Log; do echo "--- $(basename "$f")"; iconv -f GBK -t UTF-8 "$f" | tr -d '\0' | sed -e 's/ *$//' | grep -v '^$'; done

echo "== demo: the trade engine (SimTerminal hosting libKXTrade.so) logs demo01 in, asks for funds, places an order and lists the orders"
mkdir -p "$work/terminal"
cp "$bin/SimTerminal" "$work/terminal/"
cp -L "$bin/libKXTrade.so" "$bin/libLinkManager.so" "$work/terminal/"
engine=0
"$work/terminal/SimTerminal" 127.0.0.1 18601 demo01 111111 query order || engine=$?
key=$(printf QOPZMTVCXNABYDGF | od -An -tx1 | tr -d ' \n')
for f in "$work"/terminal/Users/*/Log/*CON.log; do
  [ -f "$f" ] || continue
  echo "--- $(basename "$f") (enciphered; deciphered here with openssl)"
  openssl enc -d -aes-128-ecb -nopad -K "$key" -in "$f" | tr -d '\0' | iconv -f GBK -t UTF-8 | tr -d '\r' | grep -v '^$' || true
done
[ "$engine" -eq 0 ] || echo "== demo: the engine's flow failed ($engine)"
if [ "$status" -eq 0 ]; then echo "== demo: done"; else echo "== demo: the client's flow failed ($status)"; fi
[ "$status" -eq 0 ] && status=$engine
exit "$status"
