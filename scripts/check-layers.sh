#!/usr/bin/env bash
# Fails when a lower layer includes a higher one. Layers point down only:
#   sdk/                       includes only sdk/
#   engine/core/               includes only itself and sdk/
#   engine/, Src/, platform/   never include a game folder
#   engine/render/             never includes the shaders or materials above it
# Run by CTest as the "layering" test.
set -euo pipefail
cd "$(dirname "$0")/.."
games='app|character|physics|npc|world|items|ui'
status=0
check() { # <folder> <regex of forbidden include roots> <what>
  local hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($2)/" "$1" \
           --include='*.h' --include='*.cpp' --include='*.c' --include='*.hpp' 2>/dev/null || true)
  if [ -n "$hits" ]; then
    echo "layering: $1 must not include $3:"
    echo "$hits"
    status=1
  fi
}
for d in engine Src platform sdk; do
  [ -d "$d" ] && check "$d" "$games" "a game folder"
done
[ -d engine/core ] && check engine/core "engine/(render|shader|material|anim)|script|Src|platform|$games" \
  "anything above the engine core"
[ -d engine/render ] && check engine/render "engine/(shader|material)" \
  "the shader or material library above the renderer"
[ -d sdk ] && check sdk "engine|script|Src|platform|$games" "anything above the stand-ins"
if [ $status -eq 0 ]; then echo "layering: 1 passed, 0 failed"; fi
exit $status
