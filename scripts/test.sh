#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.  `scripts/test.sh --tsan` builds a ThreadSanitizer tree
# instead and runs the tests labelled "threads".
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh imagemagick

mode=asan
if [ "${1:-}" = "--tsan" ]; then mode=tsan; shift; fi

# VY_JOBS limits the build and test jobs (several builds sharing a machine).
jobs=${VY_JOBS:-$(nproc)}
if [ "$mode" = tsan ]; then
  build=build/tsan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=thread \
        -DCMAKE_CXX_FLAGS="-O1" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L threads "$@"
else
  build=build/asan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=address,undefined \
        -DCMAKE_CXX_FLAGS="-O1" >/dev/null
  cmake --build "$build" -j "$jobs"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
fi
