#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.  `scripts/test.sh --tsan` is scripts/tsan.sh (the
# ThreadSanitizer run of the threaded test programs).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--tsan" ]; then shift; exec scripts/tsan.sh "$@"; fi

# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh imagemagick

# VY_JOBS limits the build and test jobs (several builds sharing a machine).
jobs=${VY_JOBS:-$(nproc)}
build=build/asan
# Line tables only (-g1): sanitizer reports keep their files and lines, and
# the compiler spends a third less time than with -g.  The test programs,
# most of the compile time, are compiled at -Og (half the time of -O1); the
# libraries stay at -O1.  A build for a debugger wants its own folder, with -g.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=address,undefined \
      -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" -DVY_TEST_OPTIONS="-Og" \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
