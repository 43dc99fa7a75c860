#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build with warnings as
# errors, then the ASan+UBSan build (fuzz corpora replayed in both), then the threaded
# components under TSan. KX_SKIP_SANITIZERS=1 runs the debug build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export PATH="/usr/bin:$PATH"   # the system python3 first, for the test peers
jobs=$(nproc)

run_preset() {
  local preset=$1; shift
  echo "=== $preset: configure and build"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs" ${KX_CTEST_ARGS:-}
}

run_preset dev
if [ "${KX_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_preset asan
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  KX_CTEST_ARGS="-L tsan" run_preset tsan
fi
echo "=== all tests passed"
