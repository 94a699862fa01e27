#!/usr/bin/env bash
# The SysOp's screen after a tune, on a terminal of 80x25 and on one of 100x50 (tmux panes):
# the tune's clear clears the whole terminal, so the taller one shows the same screen as the
# PC-sized one, with the rows the PC scrolled away above it and nothing below it: no line of
# the menu from before the tune is left on the screen.
#   tune_screen_test.sh CALLDOOR SONGB.EXE
# Exits 77 (skipped) when tmux or socat is missing.
set -euo pipefail
calldoor=$1
songb=$2
for tool in tmux socat; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
tmux_socket="brellix-tune-screen-test-$$"
pids=()
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

pane() { tmux -L "$tmux_socket" capture-pane -p -t "$1"; }
# Waits until pane $1 shows a line matching $2 (extended regex) $3 times (default 1), at most
# 10 s.
wait_for() {
  for _ in $(seq 100); do
    [ "$(pane "$1" | grep -Ec "$2")" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  echo "FAIL: pane $1 never showed /$2/ ${3:-1} times:"; pane "$1"; exit 1
}

# Waits until the caller in door directory $1 has been asked for the menu answer $2 times.
wait_for_prompt() {
  for _ in $(seq 100); do
    [ "$(grep -c 'Please enter selection' "$1/caller.out" || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the caller was not asked $2 times:"; cat "$1/caller.out"; exit 1
}

# Types keys $2... into the caller's end of the line $1 as a caller does, one at a time.
type_keys() {
  local line=$1 key
  shift
  for key in "$@"; do
    sleep 0.2
    printf '%s' "$key" >"$line"
  done
}

# One call on a terminal of $1 columns and $2 rows: answer 3, the tune aborted with the space
# bar at the BBS machine as its banner says, the menu again, twice; the screen then goes to
# $scratch/screen-$1x$2.
screen_after_tune() {
  local name=$1x$2 dir=$scratch/$1x$2
  mkdir -p "$dir"
  printf 'YES\r\n' >"$dir/PAGE.DAT"
  printf 'BRELLIX\r\nDOOR.SYS\r\nUNUSED\r\nUNUSED\r\n' >"$dir/CONFIG.DAT"
  {
    printf 'COM1:\r\n19200\r\n'
    for i in $(seq 3 9); do printf 'X\r\n'; done
    printf 'Jane Caller\r\nHarbor Town\r\n'
    for i in $(seq 12 20); do printf 'X\r\n'; done
    printf 'NG\r\nX\r\n'
  } >"$dir/DOOR.SYS"
  cp "$songb" "$dir/SONGB.EXE"
  socat pty,raw,echo=0,link="$dir/COM1" pty,raw,echo=0,link="$dir/caller" &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$dir/caller" ] && break; sleep 0.1; done
  cat "$dir/caller" >"$dir/caller.out" &
  pids+=($!)
  tmux -L "$tmux_socket" new-session -d -s "$name" -x "$1" -y "$2" \
    "cd '$dir' && '$calldoor'; echo \"door ended (status \$?)\"; sleep 60"
  # Twice: the first tune's menu reaches below the PC's 25 rows on the taller terminal.
  for prompts in 1 2; do
    wait_for_prompt "$dir" "$prompts"
    type_keys "$dir/caller" 3 $'\r'
    wait_for "$name" 'abort the page'
    tmux -L "$tmux_socket" send-keys -t "$name" Space
  done
  wait_for_prompt "$dir" 3
  sleep 0.3  # the local screen's copy of the menu, written just after the caller's
  pane "$name" | sed 's/ *$//' >"$scratch/screen-$name"
  type_keys "$dir/caller" 6 $'\r'
  wait_for "$name" '^door ended \(status 0\)'
}

screen_after_tune 80 25
screen_after_tune 100 50
small=$scratch/screen-80x25
tall=$scratch/screen-100x50

menus=$(grep -c 'MAIN MENU' "$tall" || true)
[ "$menus" -eq 1 ] || { echo "FAIL: the 100x50 screen shows $menus menus:"; cat "$tall"; exit 1; }
# The 80x25 screen's 25 rows are a block of the 100x50 one, and every row below it is blank.
small_rows=$(wc -l <"$small")
tall_rows=$(wc -l <"$tall")
found=
for start in $(seq 1 $((tall_rows - small_rows + 1))); do
  if sed -n "${start},$((start + small_rows - 1))p" "$tall" | cmp -s - "$small"; then
    found=$start
    break
  fi
done
[ -n "$found" ] || {
  echo "FAIL: the 80x25 screen is no block of the 100x50 one"
  echo "--- 80x25"; cat "$small"; echo "--- 100x50"; cat "$tall"; exit 1
}
below=$(sed -n "$((found + small_rows)),\$p" "$tall" | grep -c . || true)
[ "$below" -eq 0 ] || { echo "FAIL: $below stale rows below the screen:"; cat "$tall"; exit 1; }
echo "after a tune the 100x50 screen is the 80x25 one (from row $found), nothing stale below"
