#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs each one for a
# bounded time (FUZZ_SECONDS, 30 by default).  Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh clang libclang-rt-dev
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVY_BUILD_TESTS=OFF -DVY_BUILD_FUZZ=ON -DVY_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" -j "$(nproc)"
shopt -s nullglob
status=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/seeds/${name#fuzz_}" ]; then seeds=("fuzz/seeds/${name#fuzz_}"); fi
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" || status=1
done
exit $status
