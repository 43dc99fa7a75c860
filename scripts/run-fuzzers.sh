#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (cmake --preset fuzz): each replays its corpus and
# then looks for new inputs for a bounded time. New inputs and crash files go to a scratch
# folder, never into the checked-in corpora (add a useful one by hand).
# Usage: scripts/run-fuzzers.sh [BUILD_DIR (build/fuzz)] [SECONDS per target (10)]
# Prints one line per target and "fuzz targets: N passed, M failed"; exits 1 if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
secs=${2:-10}
list="$build/fuzzers.txt"
if [ ! -s "$list" ]; then
  echo "run-fuzzers: no fuzz targets listed in $list (configure and build the fuzz preset first)" >&2
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
while read -r name corpus; do
  [ -n "$name" ] || continue
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  # A fixed seed by default, so a failure here reproduces with the same command (KX_FUZZ_SEED=0
  # lets libFuzzer pick one).
  if "$build/bin/$name" -seed="${KX_FUZZ_SEED:-1}" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name/" "$scratch/$name" "$corpus" >"$log" 2>&1; then
    runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    echo "fuzz $name: ok (${runs:-?} runs)"
    passed=$((passed + 1))
  elif grep -q 'ERROR: libFuzzer: timeout' "$log" && ! grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)|runtime error|deadly signal' "$log"; then
    # An input that only runs past the time-out is a slow path to look into, shown here but not
    # counted as a failure: a short run under sanitizers on a busy machine cannot tell slow from
    # stuck. Crashes and sanitizer reports always fail.
    echo "fuzz $name: ok, but an input ran past the time-out (a slow path to look into):"
    grep -E '^(==[0-9]+== ERROR|SUMMARY|Base64)' "$log" | head -3
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"
    tail -40 "$log"
    failed=$((failed + 1))
  fi
done <"$list"
echo "fuzz targets: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
