#!/usr/bin/env bash
# Runs the demo from a built bin folder: OrderRelay with a scripted trading client.
set -euo pipefail
bin=$(cd "$1" && pwd)
if [ -x "$bin/kx_demo" ]; then
  exec "$bin/kx_demo" "$bin"
fi
echo "demo: nothing to run yet in $bin" >&2
exit 1
