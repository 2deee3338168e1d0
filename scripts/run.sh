#!/usr/bin/env bash
# Builds a release build and starts the game program.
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
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/app/veylith" ]; then
  echo "run: the game program is not part of this build yet (no app/ entry point)." >&2
  exit 1
fi
exec "$build/app/veylith" "$@"
