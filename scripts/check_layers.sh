#!/usr/bin/env bash
# Checks that every include runs down the layers (ARCHITECTURE.md): a file may include headers of
# its own layer and of layers below it, never of a layer above it nor of a peer (another layer of
# the same rank). The fakes in testing/ are for tests only: *_test.cpp files and the checks
# (tests/, bench/, fuzz/) include them, nothing else does. Every folder with sources must be in
# the table, so a new folder is given its place here.
#
# Only includes in quotes naming a file of the tree are checked ("platform/screen.h");
# <system> headers and headers from outside the tree are not. Prints each wrong include as
# FILE:LINE and its reason, and exits with status 1 if there is any; 0 and one line otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder            layer       rank (lowest first)
layers='
platform            platform    0
platform/dos        platform    0
door/serial         serial      1
door/serial/dos     serial      1
tunes               tunes       1
tunes/dos           tunes       1
door                door        2
tools               tools       2
setup               setup       2
console             console     3
console/client      console     3
pageswitch          pageswitch  3
web                 web         4
testing             testing     4
programs            programs    5
tests               checks      5
bench               checks      5
fuzz                checks      5
'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
else
  mapfile -t sources < <(find . -path ./build\* -prune -o \( -name '*.h' -o -name '*.cpp' \) \
                              -type f -print | sed 's|^\./||' | sort)
fi

printf '%s\n' "${sources[@]}" | awk -v table="$layers" '
  # The folder of a path, looked up in the table by its longest listed prefix.
  function place(path,    dir) {
    dir = path
    sub(/\/[^\/]*$/, "", dir)
    if (dir == path) return ""
    while (!(dir in layer_of)) {
      if (dir !~ /\//) return ""
      sub(/\/[^\/]*$/, "", dir)
    }
    return dir
  }
  function is_test(path) {
    return path ~ /_test\.(cpp|h)$/ || path ~ /^(testing|tests|bench|fuzz)\//
  }
  BEGIN {
    n = split(table, rows, "\n")
    for (i = 1; i <= n; ++i) {
      if (split(rows[i], f, " ") != 3) continue
      layer_of[f[1]] = f[2]
      rank_of[f[1]] = f[3]
    }
    bad = 0
  }
  # First the list of sources, then the sources themselves.
  FILENAME == "-" { in_tree[$0] = 1; files[++count] = $0; next }
  FNR == 1 {
    from = place(FILENAME)
    if (from == "") {
      printf "%s: in no layer: give its folder a row in scripts/check_layers.sh\n", FILENAME
      bad = 1
    }
  }
  from != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    if (!(target in in_tree)) next
    to = place(target)
    if (to == "") next
    if (layer_of[to] == "testing") {
      if (!is_test(FILENAME)) {
        printf "%s:%d: includes %s: the fakes in testing/ are for tests only\n", FILENAME, FNR,
               target
        bad = 1
      }
    } else if (layer_of[to] != layer_of[from] && rank_of[to] >= rank_of[from]) {
      printf "%s:%d: includes %s: layer %s (rank %d) may not include layer %s (rank %d)\n",
             FILENAME, FNR, target, layer_of[from], rank_of[from], layer_of[to], rank_of[to]
      bad = 1
    }
  }
  END {
    if (bad) exit 1
    printf "check_layers: %d files, every include runs down the layers\n", count
  }
' - "${sources[@]}"
