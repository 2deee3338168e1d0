#!/usr/bin/env bash
# Formats the tree's C and C++ sources with the one style in .clang-format.
# `scripts/format.sh --check` changes nothing and fails when a file differs;
# `scripts/format.sh FILE...` formats only the files named.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/setup.sh clang-format
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
if [ $# -gt 0 ]; then files=("$@"); else mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c'); fi
if [ "$check" = 1 ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
