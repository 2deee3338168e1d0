#!/usr/bin/env bash
# Builds test programs with ThreadSanitizer in build/tsan and runs them.  Not
# part of CI.
#
# Usage: scripts/tsan.sh [--filter GTEST_FILTER] [program ...]
#   With no program named, the programs whose tests start threads (CTest
#   label "threads").  --filter narrows the test cases inside each program.
#   VY_JOBS limits the build and test jobs; TSAN_OPTIONS adds to the options.
#
# The first race a program meets ends it (halt_on_error).  Suppressions in
# scripts/tsan.supp are for outside code only, never for our own races.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh imagemagick

filter=
programs=()
while (($#)); do
  case "$1" in
    --filter) filter=${2:?--filter needs a pattern}; shift 2 ;;
    --filter=*) filter=${1#--filter=}; shift ;;
    *) programs+=("$1"); shift ;;
  esac
done

jobs=${VY_JOBS:-$(nproc)}
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=thread \
      -DCMAKE_CXX_FLAGS="-O1" >/dev/null
if ((${#programs[@]} == 0)); then
  # Each test program is registered under its target's name.
  mapfile -t programs < <(ctest --test-dir "$build" -N -L threads |
                          sed -n 's/^ *Test *#[0-9]*: *//p')
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

options="halt_on_error=1 second_deadlock_stack=1"
if [ -s scripts/tsan.supp ]; then options+=" suppressions=$PWD/scripts/tsan.supp"; fi
export TSAN_OPTIONS="$options ${TSAN_OPTIONS:-}"
if [ -n "$filter" ]; then export GTEST_FILTER=$filter; fi
names=$(IFS='|'; echo "${programs[*]}")
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "^($names)\$"
