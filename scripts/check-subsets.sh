#!/usr/bin/env bash
# Configures the build for each component alone and for the subsets people build while another
# folder is being edited, so that a component that reaches a target it does not take in fails
# here. Configure only (seconds each); with --build SUBSET it also builds that one subset.
#   scripts/check-subsets.sh [--build "platform;protocol;relay"]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${KX_SUBSET_DIR:-build/subsets}
subsets=(
  "platform" "protocol" "engine/cipher" "link" "engine" "relay" "channel" "formula" "mailer" "desk"
  "logpack" "sim" "bench" "fuzz"
  "platform;protocol;relay" "platform;protocol;link;relay;sim" "protocol;sim" "engine;sim;bench"
)
mkdir -p "$out"
failed=0
for s in "${subsets[@]}"; do
  dir="$out/$(tr ';/' '+-' <<<"$s")"
  if cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_WERROR=ON -DKX_COMPONENTS="$s" \
       >"$dir.log" 2>&1; then
    echo "subset ok: $s"
  else
    echo "subset FAILED to configure: $s (see $dir.log)"
    failed=$((failed + 1))
  fi
done
if [ "${1:-}" = --build ] && [ -n "${2:-}" ]; then
  dir="$out/$(tr ';/' '+-' <<<"$2")"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_WERROR=ON -DKX_COMPONENTS="$2" >/dev/null
  cmake --build "$dir" -j "${KX_JOBS:-2}" || failed=$((failed + 1))
fi
echo "subsets: $failed failed"
[ "$failed" -eq 0 ]
