#!/usr/bin/env bash
# After `apt-get install ./build/packages/*.deb`: runs the installed relay as its service would
# (its user, its folder, the password credential on descriptor 3) against three simulated trade
# servers from kx-tools, lets the simulated trading client work through it, stops it with
# SIGTERM and checks that it ended cleanly with its day log written. Under a running systemd the
# relay is started with `systemctl start kx-relay` instead. Everything started is stopped by pid.
set -euo pipefail
state=/var/lib/kx-relay
work=$(mktemp -d /tmp/kx-smoke.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

n=1
for p in 18601 18602 18603; do
  SimTradeServer --port "$p" --book "demo0$n" "$n" >"$work/trade-$p.out" 2>&1 &
  pids+=($!)
  n=$((n + 1))
done
for p in 18601 18602 18603; do
  for _ in $(seq 100); do grep -q listening "$work/trade-$p.out" 2>/dev/null && break; sleep 0.1; done
done

if [ -d /run/systemd/system ]; then
  systemctl start kx-relay   # returns once the relay reported ready (Type=notify)
  systemctl is-active kx-relay
else
  # What the unit does, without systemd.
  install -d -o kx-relay -g kx-relay -m 0750 "$state"
  for f in CTAinfo.ini NewMsgTag.dat; do
    [ -e "$state/$f" ] || install -o kx-relay -g kx-relay -m 0640 "/usr/share/kx-relay/$f" "$state/$f"
  done
  setpriv --reuid=kx-relay --regid=kx-relay --init-groups -- /usr/lib/kx/OrderRelay --headless --dir "$state" --password-fd 3 \
    3</etc/kx-relay/password >"$work/relay.out" 2>&1 &
  relay=$!
  pids+=($relay)
  for _ in $(seq 100); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
  cat "$work/relay.out"
fi

port=$(grep -i '^Port=' "$state/CTAinfo.ini" | head -1 | cut -d= -f2 | tr -d '\r')
SimTradingClient 127.0.0.1 "${port:-8507}" demo01 111111 demo02

if [ -d /run/systemd/system ]; then
  systemctl stop kx-relay
else
  kill -TERM "$relay"
  rc=0
  wait "$relay" || rc=$?
  pids=("${pids[@]/$relay}")
  cat "$work/relay.out"
  [ "$rc" -eq 0 ] || { echo "package-smoke: the relay ended with $rc"; exit 1; }
  grep -q "OrderRelay stopped" "$work/relay.out"
fi
ls -l "$state"/CTALog/System/
[ -s "$(ls "$state"/CTALog/System/*.Log | head -1)" ]
echo "package-smoke: the installed relay served the client and stopped in order"
