#!/usr/bin/env bash
# Runs the game program headless on the sample data and checks how it went.
#
#   run-program.sh <program> <sample data folder> <frames>
#     runs the frames: exit status 0, the start-up steps in order, no message
#     box, no thread left behind;
#   run-program.sh <program> <sample data folder> --frame <frames>
#     draws through Vulkan and writes the last frame: exit status 0, the
#     start-up steps in order, and the frame all the clear colour (black: no
#     part shows anything and the fade is off). Skipped (77) without a Vulkan
#     device or ImageMagick; the driver's own threads may outlive the device.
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

frame_check=0
if [ "${1:-}" = "--frame" ]; then
  frame_check=1
  shift
  command -v convert >/dev/null || { echo "skipped: ImageMagick is not installed"; exit 77; }
fi
frames=${1:-300}
status=0
if [ "$frame_check" -eq 1 ]; then
  VY_D3D9_MODE=vulkan VY_FRAME_DIR="$work/frames" VY_FRAME_EVERY=$frames \
    VY_QUIT_AFTER_FRAMES=$frames "$program" >log.txt 2>&1 || status=$?
  if grep -q "^d3d9: state-only mode" log.txt; then
    echo "skipped: $(grep "^d3d9: state-only mode" log.txt)"; exit 77
  fi
else
  VY_QUIT_AFTER_FRAMES=$frames "$program" >log.txt 2>&1 || status=$?
fi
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
main task: every manager loaded, entering the title
main loop ended
shut-down
shut-down done, 1 thread(s) left"
actual=$(sed -n 's/^veylith: //p' log.txt)
if [ "$frame_check" -eq 1 ]; then
  expected=$(echo "$expected" | sed '$d')
  actual=$(echo "$actual" | sed '$d')
fi
[ "$actual" = "$expected" ] || fail "the program's steps differ from the start-up order"
if grep -q "message box" log.txt; then fail "a message box was shown"; fi
for fx in Scene/Dof.fx SpeedTree/Internal/Utility.fx; do
  [ -s "Common/Shaders/Win32/Program/$fx" ] || fail "effect file $fx was not copied out"
done
if [ "$frame_check" -eq 1 ]; then
  image=$(printf 'frames/frame_%06d.png' "$frames")
  [ -s "$image" ] || fail "frame $frames was not written"
  colours=$(convert "$image" -format "%c" histogram:info:-)
  [ "$(echo "$colours" | wc -l)" -eq 1 ] && echo "$colours" | grep -q " #000000" ||
    fail "frame $frames is not all black: $(echo "$colours" | sort -rn | head -3)"
  echo "run-program: $frames frames through Vulkan, the last one the clear colour"
  exit 0
fi
echo "run-program: $frames frames, clean exit"
