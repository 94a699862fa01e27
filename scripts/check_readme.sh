#!/usr/bin/env bash
# Checks that README.md tells the truth about this tree: usage: check_readme.sh SOURCE BUILD.
#
# - every relative path README or HACKING.md names is in the repository, in a `cmake --install`
#   tree of BUILD, in a door directory brellix-setup makes, or in the build tree (`build/...`);
# - every program and path of README's install table is in the install tree;
# - the commands README says are in /usr/bin are those scripts/package.sh links there, and every
#   Brellix program a fenced command runs by its bare name is one of them;
# - every manual page README names (`name(N)`) has its source in man/ and is installed;
# - every option README gives a Brellix program is one that program's --help lists, and the
#   calldoor.conf keys README lists are those the door takes;
# - README's brellix-setup, BELLUP and BELLDOWN lines work in a scratch directory, the entries
#   README says brellix-setup makes are there, and its WWIV script is the one brellix-setup writes;
# - neither HACKING.md nor ARCHITECTURE.md is installed with the package.
# Prints one line per fault and exits 1 if there is any; 0 and one line otherwise.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/check_readme.sh SOURCE BUILD (e.g. scripts/check_readme.sh . build)" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
readme="$source_dir/README.md"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
faults=0
fault() {
  echo "README: $*"
  faults=$((faults + 1))
}

# The install tree, and a door directory made from it.
prefix="$scratch/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
# The web console is built only where its libraries are; README says so.
web_built=yes
[ -x "$prefix/brellix-web" ] || web_built=no
owner=()
[ "$(id -u)" -eq 0 ] && owner=(--owner "$(id -un)")
door="$scratch/door"
"$prefix/tools/brellix-setup" "${owner[@]}" "$door" >/dev/null

# README's text outside fenced blocks, and the lines inside them.
prose=$(awk '/^```/ { fenced = !fenced; next } !fenced' "$readme")
fenced=$(awk '/^```/ { fenced = !fenced; next } fenced' "$readme")
# Inline code spans (a span may wrap a line), one a line.
spans() { tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`'; }
prose_spans=$(printf '%s\n' "$prose" | spans)

# Paths. A word with a slash that is not absolute, a URL, a placeholder or a shell word.
outputs='^(build-package/|build-fuzz/|demo/door|chats/|build/web-e2e/)'
path_words() {
  tr ' ' '\n' | sed -e 's/^[(]*//' -e 's/[),.:;]*$//' -e "s/^'//" -e "s/'$//" |
    grep -E '^[A-Za-z0-9_.-]+/[A-Za-z0-9_./<>-]*$' | grep -vE '^(\.\.?/|[a-z]+://)' |
    grep -vE '^(DIR/|\.\.\.)|(NAME|VERSION|DIR|ACCOUNT|PATH|N)>?$|<N>' | sort -u || true
}
check_path() {
  local path=$1 from=$2
  [[ $path =~ $outputs ]] && return 0
  case "$path" in
    build/*) [ -e "$build_dir/${path#build/}" ] && return 0 ;;
    *) for root in "$source_dir" "$prefix" "$door"; do [ -e "$root/$path" ] && return 0; done ;;
  esac
  fault "$from names $path, which is in neither the repository nor the installed door"
}
for doc in README.md HACKING.md; do
  words=$(awk '/^```/ { fenced = !fenced; next } !fenced' "$source_dir/$doc" | spans | path_words)
  for path in $words; do check_path "$path" "$doc"; done
  for link in $(grep -o '](\([A-Za-z][^):#]*\))' "$source_dir/$doc" | sed 's/^](\(.*\))$/\1/'); do
    [ -e "$source_dir/$link" ] || fault "$doc links to $link, which is not in the repository"
  done
done

# The install table: from its header to the first line that is not a row.
table=$(awk '/^\| Path \| What it is \|/ { on = 1; next } on && !/^\|/ { exit } on' "$readme")
[ -n "$table" ] || fault "no install table (| Path | What it is |)"
for entry in $(printf '%s\n' "$table" | cut -d'|' -f2 | spans); do
  entry=${entry%,}
  [ "$entry" = ... ] && continue
  [ "$entry" = brellix-web ] && [ $web_built = no ] && continue
  [ -e "$prefix/$entry" ] || fault "the install table names $entry, which cmake --install does not make"
done

# The commands in /usr/bin: README's list against scripts/package.sh's links.
packaged=$( (grep -o '"\$stage/usr/bin/[A-Za-z-]*"' "$source_dir/scripts/package.sh" |
  sed 's|.*/||; s|"||'
  sed -n 's/^for command in \(.*\); do$/\1/p' "$source_dir/scripts/package.sh" | tr ' ' '\n') |
  sort -u)
[ -n "$packaged" ] || fault "found no /usr/bin links in scripts/package.sh"
said=$(printf '%s\n' "$prose" | tr '\n' ' ' | grep -o 'in `/usr/bin` the commands[^(]*(' |
  grep -o '`[^`]*`' | tr -d '`' | grep -v / | sort -u)
[ -n "$said" ] || fault "no sentence naming the commands in /usr/bin"
if [ "$said" != "$packaged" ]; then
  fault "the /usr/bin list ($(echo $said)) is not what the package links ($(echo $packaged))"
fi
programs='calldoor|brellix-console|brellix-web|brellix-setup|BELLUP|BELLDOWN|tunetool|tuneplayer'
for command in $(printf '%s\n' "$fenced" | sed -E 's/^ *(sudo( -u [a-z]+)? )?//' |
  grep -oE "^($programs)( |$)" | sort -u); do
  grep -qx "$command" <<<"$packaged" ||
    fault "a command runs $command from PATH, but the package does not link it into /usr/bin"
done

# Manual pages.
for page in $(printf '%s\n' "$prose_spans" | grep -oE '^[A-Za-z-]+\([1-8]\)$' | sort -u); do
  name=${page%(*} section=${page#*(} section=${section%)}
  source_page=$name
  [ "$name" = BELLDOWN ] && source_page=BELLUP
  [ -e "$source_dir/man/$source_page.$section.scd" ] || fault "$page has no man/$source_page.$section.scd"
  [ -e "$prefix/man/man$section/$name.$section" ] || fault "$page is not installed in man/man$section"
done

# Options: every --word that follows a Brellix program's name in one code span or fenced line
# (up to a comment, a pipe or &&), and every row of the door's options table.
help_of() {
  local program=$1 file
  file=$(find "$prefix" -name "$program" -type f | head -1)
  [ -n "$file" ] && "$file" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}
declare -A helps
for program in ${programs//|/ }; do
  [ "$program" = brellix-web ] && [ $web_built = no ] && continue
  helps[$program]=$(help_of "$program")
  [ "$program" = BELLDOWN ] && helps[$program]=$(help_of BELLUP)
done
uses=$( (printf '%s\n' "$prose_spans"; printf '%s\n' "$fenced") | sed 's/ #.*//; s/ | .*//; s/&&.*//' |
  grep -oE "(^|[ /'])($programs) [^']*" | sed -E "s/^[ \/']//")
while read -r program rest; do
  [ -n "${helps[$program]+set}" ] || continue
  for option in $(grep -oE -- '(^| )--[a-z][a-z0-9-]*' <<<"$rest" | tr -d ' '); do
    grep -qx -- "$option" <<<"${helps[$program]}" ||
      fault "README gives $program $option, which $program --help does not list"
  done
done <<<"$uses"
for option in $(printf '%s\n' "$prose" | grep -oE '^\| `--[a-z][a-z0-9-]*' | tr -d '|` '); do
  grep -qx -- "$option" <<<"${helps[calldoor]}" ||
    fault "the door's options table has $option, which calldoor --help does not list"
done

# Any other option a code span names is a Brellix program's or one of these other commands'.
others='--install --prefix --strip --preset --now --no-install-recommends'
all_helps=$(printf '%s\n' "${helps[@]}" $others | sort -u)
for option in $(printf '%s\n' "$prose_spans" | grep -oE -- '(^| )--[a-z][a-z0-9-]*' | tr -d ' ' |
  sort -u); do
  grep -qx -- "$option" <<<"$all_helps" ||
    fault "README names the option $option, which no program's --help lists"
done

# calldoor.conf's keys: README's list against the door's own, which it gives for a bad key.
keys_said=$(printf '%s\n' "$prose" | tr '\n' ' ' | grep -o 'The keys: [^(]*(' | grep -o '`[^`]*`' |
  tr -d '`' | cut -d' ' -f1 | sort -u)
keys="$scratch/keys"
mkdir "$keys"
cp "$door/PAGE.DAT" "$door/CONFIG.DAT" "$keys/"
printf 'bogus-key\n' >"$keys/calldoor.conf"
# Standard error is the caller's line here (it is standard output's pipe), so the log tells.
(cd "$keys" && "$prefix/calldoor" --stdio </dev/null >/dev/null 2>&1) || true
keys_taken=$(sed -n 's/.*the keys this file takes: *//p' "$keys/calldoor.log" 2>/dev/null |
  head -1 | tr ' ,' '\n\n' | (grep . || true) | sort -u)
[ -n "$keys_taken" ] || fault "the door named no keys for a bad calldoor.conf line"
if [ "$keys_said" != "$keys_taken" ]; then
  fault "calldoor.conf's keys ($(echo $keys_said)) are not the door's ($(echo $keys_taken))"
fi

# What brellix-setup makes, and the switches on it.
setup_table=$(awk '/^\| Entry \| What it is \|/ { on = 1; next } on && !/^\|/ { exit } on' "$readme")
[ -n "$setup_table" ] || fault "no table of what brellix-setup makes (| Entry | What it is |)"
for entry in $(printf '%s\n' "$setup_table" | cut -d'|' -f2 | spans); do
  entry=${entry%,}
  [ "$entry" = ... ] && continue
  [ "$entry" = brellix-web ] && [ $web_built = no ] && continue
  [ -e "$door/$entry" ] || [ -L "$door/$entry" ] || fault "brellix-setup makes no $entry"
done
# The WWIV script README shows is the one brellix-setup writes.
chain=$(awk '/^```/ { fenced = !fenced; next } fenced && /^(here=|exec "\$here\/calldoor")/' "$readme")
[ -n "$chain" ] || fault "no wwiv-chain lines in a fenced block"
while IFS= read -r line; do
  grep -qxF -- "$line" "$door/wwiv-chain" || fault "wwiv-chain holds no line: $line"
done <<<"$chain"
"$prefix/BELLDOWN" --dir "$door" >/dev/null
[ "$(tr -d '\r\n' <"$door/PAGE.DAT")" = NO ] || fault "BELLDOWN --dir did not switch paging off"
"$prefix/BELLUP" --dir "$door" >/dev/null
[ "$(tr -d '\r\n' <"$door/PAGE.DAT")" = YES ] || fault "BELLUP --dir did not switch paging on"

# Developers' files stay out of the package and the install tree.
for file in HACKING.md ARCHITECTURE.md; do
  grep -q "$file" "$source_dir/scripts/package.sh" && fault "scripts/package.sh installs $file"
  [ -z "$(find "$prefix" -name "$file")" ] || fault "cmake --install installs $file"
done

if [ $faults -gt 0 ]; then
  echo "README: $faults fault(s)"
  exit 1
fi
echo "README: its paths, install table, commands, manual pages and options match the tree"
