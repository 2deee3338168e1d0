#!/usr/bin/env bash
# Builds the benchmarks in bench/ (optimised, no sanitizers) and runs them.
# Extra arguments go to every benchmark binary (e.g. --benchmark_filter=Deflate).
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh libbenchmark-dev liblua5.4-dev libstb-dev libsquish-dev
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVY_BUILD_TESTS=OFF -DVY_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
shopt -s nullglob
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
