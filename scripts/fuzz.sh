#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs them side by side
# (FUZZ_JOBS at once, the number of cores by default), each for FUZZ_SECONDS
# (30 by default).  Not part of CI.  VY_JOBS limits the build's jobs.
#
# Each target keeps its corpus in build/fuzz/corpus/<target> from one run to
# the next, seeded from fuzz/seeds/<name>/ and merged down to the inputs that
# add coverage after the run.  Inputs that make a target fail are written to
# build/fuzz/findings/.  The logs of the last run are in build/fuzz/logs/.
# FUZZ_TARGETS (names, with or without "fuzz_") picks the targets to run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh clang libclang-rt-dev
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVY_BUILD_TESTS=OFF -DVY_BUILD_FUZZ=ON -DVY_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null
findings=$build/findings
logs=$build/logs
mkdir -p "$findings" "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# fuzz_one <binary>: one bounded run, then the corpus merge; writes
# logs/<name>.summary.
fuzz_one() {
  local f=$1 name
  name=$(basename "$f")
  local corpus=$build/corpus/$name log=$logs/$name.log
  mkdir -p "$corpus"
  local seeds=()
  if [ -d "fuzz/seeds/${name#fuzz_}" ]; then seeds=("fuzz/seeds/${name#fuzz_}"); fi
  local before_units start end rc=0
  before_units=$(find "$corpus" -type f | wc -l)
  local stamp=$logs/$name.stamp
  touch "$stamp"
  start=$(date +%s)
  "$f" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  end=$(date +%s)
  # Keep only the inputs that add coverage (merging into a fresh folder).
  local merged=$build/corpus/.$name.merged
  rm -rf "$merged"
  mkdir -p "$merged"
  if "$f" -merge=1 "$merged" "$corpus" >"$logs/$name.merge.log" 2>&1; then
    rm -rf "$corpus"
    mv "$merged" "$corpus"
  else
    rm -rf "$merged"
  fi
  local execs newunits cov found slow units
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  newunits=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  # Crashes, leaks, timeouts and running out of memory are findings; units
  # slower than libFuzzer's report threshold (10 s) are counted apart.
  found=$(find "$findings" -newer "$stamp" -type f \( -name "$name-crash-*" -o \
    -name "$name-leak-*" -o -name "$name-timeout-*" -o -name "$name-oom-*" \) | wc -l)
  slow=$(find "$findings" -newer "$stamp" -type f -name "$name-slow-unit-*" | wc -l)
  units=$(find "$corpus" -type f | wc -l)
  printf '%-24s %4ss %11s execs  %5s new  cov %6s  corpus %5s -> %5s  findings %s  slow %s%s\n' \
    "$name" "$((end - start))" "${execs:-?}" "${newunits:-?}" "${cov:-?}" "$before_units" \
    "$units" "$found" "$slow" \
    "$([ "$rc" -ne 0 ] && echo "  (exit $rc, see $log)")" >"$logs/$name.summary"
  rm -f "$stamp"
  [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]
}

shopt -s nullglob
names=()
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -n "${FUZZ_TARGETS:-}" ]; then
    case " $FUZZ_TARGETS " in
      *" $name "* | *" ${name#fuzz_} "*) ;;
      *) continue ;;
    esac
  fi
  names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz target matches FUZZ_TARGETS=${FUZZ_TARGETS:-}" >&2
  exit 1
fi
# VY_JOBS limits the build jobs (several builds sharing a machine).
cmake --build "$build" -j "${VY_JOBS:-$jobs}" --target "${names[@]}"
targets=()
for name in "${names[@]}"; do targets+=("$build/fuzz/$name"); done

echo "== ${#targets[@]} targets, ${seconds}s each, $jobs at once"
status=0
running=0
for f in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$f" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for f in "${targets[@]}"; do
  cat "$logs/$(basename "$f").summary"
done
exit $status
