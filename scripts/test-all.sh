#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build with warnings as
# errors, then the ASan+UBSan build (fuzz corpora replayed in both), then the threaded
# components under TSan, then the libFuzzer targets of the fuzz preset (each replays its corpus
# and fuzzes for about 10 s). KX_SKIP_SANITIZERS=1 runs the debug build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export PATH="/usr/bin:$PATH"   # the system python3 first, for the test peers
# Let ccache reuse objects between checkouts of the project in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
jobs=$(nproc)

# run_preset PRESET [BUILD TARGET] [CTEST ARGS...]
run_preset() {
  local preset=$1 target=${2:-all}; shift 2 || shift $#
  echo "=== $preset: configure and build ($target)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target "$target"
  echo "=== $preset: tests"
  local log
  log=$(mktemp)
  ctest --preset "$preset" -j "$jobs" "$@" | tee "$log"
  # "100% tests passed, 0 tests failed out of 412"
  local line
  line=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -1)
  rm -f "$log"
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  all_failed=$((all_failed + failed))
  all_passed=$((all_passed + total - failed))
}
all_passed=0
all_failed=0

# Every component subset the build promises still configures (configure only: seconds).
bash scripts/check-subsets.sh
run_preset dev all
# The Debian packages from the debug build just made (no second build), lintian-checked.
bash scripts/build-packages.sh build/dev
if [ "${KX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_preset asan all
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_preset tsan tsan_tests -L tsan
  echo "=== fuzz: configure and build (fuzzers)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzzers
  fuzz_log=$(mktemp)
  bash scripts/run-fuzzers.sh build/fuzz 10 | tee "$fuzz_log" || true
  fuzz_passed=$(sed -nE 's/^fuzz targets: ([0-9]+) passed.*/\1/p' "$fuzz_log")
  fuzz_failed=$(sed -nE 's/^fuzz targets: [0-9]+ passed, ([0-9]+) failed.*/\1/p' "$fuzz_log")
  all_passed=$((all_passed + ${fuzz_passed:-0}))
  all_failed=$((all_failed + ${fuzz_failed:-1}))
  rm -f "$fuzz_log"
fi
echo "=== every build's tests ran"
echo "tests: ${all_passed} passed, ${all_failed} failed"
[ "$all_failed" -eq 0 ]
