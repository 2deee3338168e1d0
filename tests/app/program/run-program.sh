#!/usr/bin/env bash
# Runs the game program headless on the sample data for a number of frames
# and checks how it went: exit status 0, the start-up steps in their order,
# no message box, no thread left behind (sanitizer builds also fail the run
# on a leak).  run-program.sh <program> <sample data folder> <frames>
set -euo pipefail
program=$1 data=$2 frames=${3:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program writes its effect files and settings where it runs: a copy
# keeps the generated data set as it was made.
cp -r "$data"/. "$work"/
cd "$work"
status=0
VY_QUIT_AFTER_FRAMES=$frames "$program" >log.txt 2>&1 || status=$?
fail() { cat log.txt >&2; echo "run-program: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
expected="start: crash handler
start: file sources
start: shader folders and effect files
start: store client
start: platform library
start: engine
start: game system
start: controllers
start: main loop at 30 frames per second
main loop ended
shut-down
shut-down done, 1 thread(s) left"
actual=$(sed -n 's/^veylith: //p' log.txt)
[ "$actual" = "$expected" ] || fail "the program's steps differ from the start-up order"
if grep -q "message box" log.txt; then fail "a message box was shown"; fi
for fx in Scene/Dof.fx SpeedTree/Internal/Utility.fx; do
  [ -s "Common/Shaders/Win32/Program/$fx" ] || fail "effect file $fx was not copied out"
done
echo "run-program: $frames frames, clean exit"
