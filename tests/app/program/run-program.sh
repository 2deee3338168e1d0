#!/usr/bin/env bash
# Runs the game program headless on the sample data and checks how it went.
#
#   run-program.sh <program> <sample data folder> <frames>
#     runs the frames: exit status 0, the start-up steps in order, no message
#     box, no thread left behind;
#   run-program.sh <program> <sample data folder> --without <file> <text>
#     runs without one file of the data: the log says <text> (a fatal error's
#     message box, a subsystem's report), and the program still shuts down
#     cleanly with status 0.
#
# Sanitizer builds also fail either run on a leak.
set -euo pipefail
program=$1 data=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program writes its effect files and settings where it runs: a copy
# keeps the generated data set as it was made.
cp -r "$data"/. "$work"/
cd "$work"
fail() { cat log.txt >&2; echo "run-program: $*" >&2; exit 1; }

if [ "${1:-}" = "--without" ]; then
  missing=$2 text=$3
  rm -f -- "$missing"
  status=0
  VY_QUIT_AFTER_FRAMES=30 "$program" >log.txt 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "$text" log.txt || fail "nothing says \"$text\""
  grep -q "^veylith: shut-down done, 1 thread(s) left" log.txt || fail "no clean shut-down"
  echo "run-program: without $missing: reported, clean exit"
  exit 0
fi

frames=${1:-300}
status=0
VY_QUIT_AFTER_FRAMES=$frames "$program" >log.txt 2>&1 || status=$?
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
