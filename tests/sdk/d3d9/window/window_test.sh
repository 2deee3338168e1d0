#!/usr/bin/env bash
# The window as a person sees it: the demo program draws under Xvfb, the
# screen is taken with ImageMagick and compared with the frame the back end
# wrote for the same frame number; closing the window ends the program.
# Skips (exit 77) where Xvfb or ImageMagick is missing.
set -euo pipefail
demo=$1
for tool in Xvfb xdpyinfo import convert compare; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'kill "${xvfb:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
# A display number nobody uses (its lock file is what Xvfb checks too).
for _ in $(seq 50); do
  n=$((90 + RANDOM % 400))
  [ -e "/tmp/.X$n-lock" ] || break
done
display=:$n
Xvfb "$display" -screen 0 320x240x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
# The X and SDL libraries keep allocations of their own until the process ends.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/x11_leaks.supp:print_suppressions=0"
VY_D3D9_MODE=vulkan VY_VULKAN_VALIDATION=1 VY_FRAME_DIR=$work "$demo" run 5 >"$work/demo.log" 2>&1 &
demo_pid=$!
for _ in $(seq 300); do grep -q "presented 5" "$work/demo.log" 2>/dev/null && break; sleep 0.1; done
grep -q "presented 5" "$work/demo.log" || { cat "$work/demo.log"; exit 1; }
sleep 0.5
import -window root "$work/screen.png"
# The window (160x120) sits in the middle of the 320x240 screen.
convert "$work/screen.png" -crop 160x120+80+60 +repage "$work/window.png"
differ=$(compare -metric AE "$work/window.png" "$work/frame_000005.png" null: 2>&1 || true)
echo "pixels that differ between the screen and frame 5: $differ"
"$demo" close "Stand-in window check"
status=0
wait "$demo_pid" || status=$?
cat "$work/demo.log"
[ "$status" = 0 ] || { echo "the program did not end cleanly ($status)"; exit 1; }
echo "closed cleanly"
if grep -q "vulkan validation:" "$work/demo.log"; then
  echo "the validation layer reported messages"
  exit 1
fi
[ "$differ" = "0" ]
