#!/usr/bin/env bash
# Installs what is missing, builds, and runs the relay (then the trade engine) end to end against
# simulated peers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target OrderRelay SimTradingClient SimTradeServer LinkManager KXTrade SimTerminal
exec bash scripts/run-demo.sh build/release/bin
