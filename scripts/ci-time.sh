#!/usr/bin/env bash
# Times what CI does on a small machine: a clean clone of the committed tree,
# two build jobs, no compiler cache, `.ci/run` start to end.  Prints the total,
# the build's share per library and test program, and the slowest units.
# Not run by CI.
#
#   scripts/ci-time.sh [--cores LIST] [--jobs N] [--keep] [REV]
#
#   --cores LIST  pin the run to these cores with taskset (default 0,1; "all"
#                 leaves it unpinned).  On a shared machine pick the cores the
#                 others load least, and repeat: wall times count waiting too.
#   --jobs N      build and test jobs (default 2)
#   --keep        keep the clone (it is removed otherwise)
#   REV           commit to clone (default HEAD of this tree)
#
# VY_CI_TIME_DIR chooses where the clone goes (default: a new folder in $TMPDIR).
set -euo pipefail
cd "$(dirname "$0")/.."

cores=0,1 jobs=2 keep=0 rev=HEAD
while (($#)); do
  case "$1" in
    --cores) cores=$2; shift 2;;
    --jobs) jobs=$2; shift 2;;
    --keep) keep=1; shift;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
    *) rev=$1; shift;;
  esac
done

commit=$(git rev-parse --verify "$rev^{commit}")
dir=${VY_CI_TIME_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")}
cleanup() { if ((keep == 0)); then rm -rf "$dir"; fi; }
trap cleanup EXIT
git clone -q --no-checkout "$PWD" "$dir/src"
git -C "$dir/src" checkout -q --detach "$commit"

pin=()
if [ "$cores" != all ]; then pin=(taskset -c "$cores"); fi
log=$dir/ci.log
# Each compile and link runs through a launcher that notes its processor time
# (wall times on a shared machine count waiting for a core too).
steps=$dir/steps.log
cat >"$dir/step.sh" <<'STEP'
#!/bin/sh
out=?; prev=
for a in "$@"; do if [ "$prev" = -o ]; then out=$a; fi; prev=$a; done
exec /usr/bin/time -a -o "$VY_CI_STEPS" -f "%U %S $out" "$@"
STEP
chmod +x "$dir/step.sh"
: >"$steps"
echo "ci-time: $(git log -1 --format='%h %s' "$commit" | cut -c1-72)"
echo "ci-time: clone in $dir/src, cores ${cores}, ${jobs} jobs, compiler cache off"
start=$(date +%s.%N)
status=0
(cd "$dir/src" && env VY_JOBS="$jobs" CCACHE_DISABLE=1 VY_CI_STEPS="$steps" \
   CMAKE_CXX_COMPILER_LAUNCHER="$dir/step.sh" CMAKE_C_COMPILER_LAUNCHER="$dir/step.sh" \
   CMAKE_CXX_LINKER_LAUNCHER="$dir/step.sh" "${pin[@]}" \
   /usr/bin/time -f 'cpu %U %S' -o "$dir/cpu" .ci/run) >"$log" 2>&1 || status=$?
end=$(date +%s.%N)

build=$dir/src/build/asan
awk -v start="$start" -v end="$end" -v cpu="$(tail -1 "$dir/cpu" 2>/dev/null)" \
    -v tests="$(grep -o 'Total Test time (real) = *[0-9.]*' "$log" | grep -o '[0-9.]*$')" '
  # steps.log: user sys output (one line per compile or link).
  FILENAME ~ /steps.log$/ { c[$3] += $1 + $2; next }
  # .ninja_log v5: start-ms end-ms mtime output hash (one line per step run).
  /^#/ { next }
  {
    s = $1 / 1000; e = $2 / 1000; out = $4; d = e - s
    if (e > last) last = e
    if (!seen++ || s < first) first = s
    total += d; ctotal += c[out]
    # Objects live in <dir>/CMakeFiles/<target>.dir/...; anything else is a link.
    if (match(out, /CMakeFiles\/[^\/]*\.dir\//)) {
      t = substr(out, RSTART + 11, RLENGTH - 16); units[t]++
    } else {
      n = split(out, p, "/"); t = p[n]; sub(/^lib/, "", t); sub(/\.a$/, "", t); links[t] += c[out]
    }
    by[t] += d; cby[t] += c[out]
    cnt++; dur[cnt] = d; cdur[cnt] = c[out]; nm[cnt] = out
  }
  END {
    wall = end - start
    printf "ci-time: .ci/run %.0f s (%.1f min); build %.0f s; tests %s s; processor time %.0f s\n",
      wall, wall / 60, last - first, (tests == "" ? "?" : tests), (split(cpu, u, " ") == 3 ? u[2] + u[3] : 0)
    printf "ci-time: %d build steps: %.0f s of wall time (%.2f at once), %.0f s of processor time\n",
      cnt, total, (last > first ? total / (last - first) : 0), ctotal
    print "\nper library and test program: processor s, wall s, compile steps, linking processor s"
    sort = "sort -rn | head -45"
    for (t in by) printf "%8.1f %8.1f %4d %6.1f  %s\n", cby[t], by[t], units[t], links[t], t | sort
    close(sort)
    print "\nten slowest steps: processor s, wall s"
    sort = "sort -rn | head -10"
    for (i = 1; i <= cnt; i++) printf "%8.1f %8.1f  %s\n", cdur[i], dur[i], nm[i] | sort
    close(sort)
  }' "$dir/steps.log" "$build/.ninja_log" 2>/dev/null | tee "$dir/report" || echo "ci-time: no build log (see $log)"
# What the slowest batches hold.
grep -o 'CMakeFiles/[^ ]*/Unity/unity_[^ ]*\.o' "$dir/report" 2>/dev/null | sort -u | while read -r o; do
  f=$build/$(grep -o "[^ ]*${o}" "$dir/report" | head -1)
  f=${f%.o}
  [ -f "$f" ] && echo "  ${o%.o}: $(grep -o '"[^"]*"' "$f" | tr -d '"' | sed "s|^$dir/src/||" | xargs -n1 basename | tr '\n' ' ')"
done

if ((status != 0)); then
  echo "ci-time: .ci/run FAILED (exit $status); the end of its log:"
  tail -30 "$log"
  keep=1
  echo "ci-time: clone kept in $dir"
elif ((keep)); then
  echo "ci-time: clone kept in $dir"
fi
exit $status
