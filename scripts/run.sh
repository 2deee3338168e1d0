#!/usr/bin/env bash
# Builds a release build with its sample data and starts the game program on
# that data (the program reads its settings and data from the folder it runs
# in).  VY_QUIT_AFTER_FRAMES=N ends it after N frames; VY_D3D9_MODE=state runs
# it without drawing.
set -euo pipefail
# VY_FRAME_DIR=<folder> writes each presented frame there as PNG (every Nth
# with VY_FRAME_EVERY=N): a relative folder is taken from where the script
# was started, and made when missing.
if [ -n "${VY_FRAME_DIR:-}" ]; then
  mkdir -p "$VY_FRAME_DIR"
  VY_FRAME_DIR=$(cd "$VY_FRAME_DIR" && pwd)
  export VY_FRAME_DIR
fi
cd "$(dirname "$0")/.."
# Lets worktrees and clones of the tree share one compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VY_JOBS:-$(nproc)}" --target veylith sampledata_files
cd "$build/sampledata"
exec ../app/veylith "$@"
