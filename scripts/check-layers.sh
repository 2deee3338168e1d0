#!/usr/bin/env bash
# Fails when the libraries' layering is broken. Layers point down only:
#   sdk/                       includes only sdk/
#   engine/core/               includes only itself and sdk/
#   engine/, Src/, platform/   never include a game folder
#   engine/render/             never includes the shaders or materials above it
# and, for every library the build defines (vy_library in a CMakeLists.txt):
#   - no two libraries depend on each other, directly or through others;
#   - a library links (names in its DEPS) every library whose folder it
#     includes, and includes nothing of a source folder that is no library.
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

# The libraries: "<name> <folder> <deps...>" per line.
libraries=$(
  # Pruned, not filtered: the build folders change under a running test suite.
  find . \( -path './build*' -o -path './tests' -o -path './bench' -o -path './fuzz' \
       -o -path './.git' \) -prune -o -name CMakeLists.txt -print | sort |
  while read -r f; do
    dir=$(dirname "${f#./}")
    tr '\n' ' ' <"$f" | grep -oE 'vy_library\([^)]*\)' | sed -E 's/^vy_library\(//; s/\)$//' |
      awk -v dir="$dir" '{
        line = $1 " " dir; deps = 0
        for (i = 2; i <= NF; i++) {
          if ($i == "DEPS") { deps = 1; continue }
          if ($i == "SOURCES") { deps = 0; continue }
          if (deps) line = line " " $i
        }
        print line
      }' || true
  done
)

# The includes of every library's own sources: "<folder>\t<file:line>\t<path>".
lib_dirs=$(echo "$libraries" | awk '{print $2}')
includes=$(
  for dir in $lib_dirs; do
    # Subfolders that are libraries of their own are theirs.
    subs=$(echo "$lib_dirs" | grep "^$dir/" || true)
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$dir" \
         --include='*.h' --include='*.cpp' --include='*.c' --include='*.hpp' 2>/dev/null |
      awk -v dir="$dir" -v subs="$subs" '
        BEGIN { n = split(subs, s, "\n") }
        {
          for (i = 1; i <= n; i++) if (s[i] != "" && index($0, s[i] "/") == 1) next
          split($0, f, ":"); path = $0; sub(/^[^"]*"/, "", path); sub(/".*$/, "", path)
          printf "%s\t%s:%s\t%s\n", dir, f[1], f[2], path
        }' || true
  done
)
# Top folders of the tree that hold sources (an include under one of them
# names project code).
roots=$(find . -mindepth 1 -maxdepth 1 -type d -not -name '.*' -not -name build \
          -not -name tests -not -name bench -not -name fuzz -printf '%f\n' | sort)

report=$(
  awk -v roots="$roots" -F'\t' '
    BEGIN { n = split(roots, r, "\n"); for (i = 1; i <= n; i++) root[r[i]] = 1 }
    FNR == NR {
      split($0, w, " "); name = w[1]; dirof[name] = w[2]; libat[w[2]] = name
      for (i = 3; i in w; i++) { deps[name] = deps[name] " " w[i]; edge[name, w[i]] = 1 }
      names[++count] = name
      next
    }
    {
      dir = $1; where = $2; path = $3; self = libat[dir]
      split(path, parts, "/")
      if (!(parts[1] in root)) next
      owner = ""; d = path
      while (sub(/\/[^\/]*$/, "", d)) if (d in libat) { owner = libat[d]; break }
      if (owner == "") {
        printf "layering: %s includes %s, which belongs to no library\n", where, path
        bad = 1; next
      }
      if (owner != self && !((self, owner) in edge)) {
        printf "layering: %s includes %s but library %s does not link %s\n", where, path, self, owner
        bad = 1
      }
    }
    function visit(v,    k, w2) {
      state[v] = 1; stack[++depth] = v
      for (k = 1; k <= count; k++) {
        w2 = names[k]
        if (!((v, w2) in edge)) continue
        if (state[w2] == 1) { cycle(w2); continue }
        if (state[w2] == 0) visit(w2)
      }
      depth--; state[v] = 2
    }
    function cycle(start,    i, text) {
      for (i = depth; i > 0 && stack[i] != start; i--) ;
      text = stack[i]
      for (i = i + 1; i <= depth; i++) text = text " -> " stack[i]
      text = text " -> " start
      printf "layering: library cycle: %s\n", text
      bad = 1
    }
    END {
      for (k = 1; k <= count; k++) if (state[names[k]] == 0) { depth = 0; visit(names[k]) }
      exit bad
    }
  ' <(echo "$libraries") <(echo "$includes") || true
)
if [ -n "$report" ]; then
  echo "$report"
  status=1
fi
if [ $status -eq 0 ]; then echo "layering: 1 passed, 0 failed"; fi
exit $status
