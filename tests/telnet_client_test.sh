#!/usr/bin/env bash
# The stock telnet client, in tmux, through socat to `calldoor --socket 0`, as a caller without
# a BBS meets the door: the door's first bytes ask for character mode (IAC WILL ECHO, IAC WILL
# SGA), so the client sends each key as it is typed and stops echoing it: a typed x shows once,
# as the door's X; Backspace (DEL) erases it; 6 and Enter end the call with the goodbye.
#   telnet_client_test.sh CALLDOOR
# Exits 77 (skipped) when telnet, tmux or socat is missing.
set -euo pipefail
calldoor=$1
for tool in telnet tmux socat; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

dir=$(mktemp -d)
tmux_socket="brellix-telnet-test-$$"
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  [ -n "${socat_pid:-}" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

cd "$dir"
printf 'YES\r\n' > PAGE.DAT
printf 'BRELLIX\r\nDOOR.SYS\r\nUNUSED\r\nUNUSED\r\n' > CONFIG.DAT
{
  printf 'COM1:\r\n2400\r\n'
  for i in $(seq 3 9); do printf 'X\r\n'; done
  printf 'Jane Caller\r\nHarbor Town\r\n'
  for i in $(seq 12 20); do printf 'X\r\n'; done
  printf 'NG\r\nX\r\n'
} > DOOR.SYS

screen() { tmux -L "$tmux_socket" capture-pane -p -t call; }
# Waits until the screen shows a line matching $1 (extended regex), at most 10 s.
wait_for() {
  for _ in $(seq 100); do
    screen | grep -Eq "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: the screen never showed /$1/:"; screen; exit 1
}

for attempt in 1 2 3 4 5; do
  port=$((20000 + (RANDOM % 20000)))
  socat -R "$dir/from-door" TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr \
    EXEC:"$calldoor --socket 0 --drop DOOR.SYS --node 1 --idle-limit 1" 2>"$dir/socat.err" &
  socat_pid=$!
  sleep 0.3
  kill -0 "$socat_pid" 2>/dev/null && break
  socat_pid=
done
[ -n "${socat_pid:-}" ] || { echo "FAIL: socat found no free port"; cat "$dir/socat.err"; exit 1; }

tmux -L "$tmux_socket" new-session -d -s call -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 30"
wait_for '^Please enter selection from 1 to 6'
tmux -L "$tmux_socket" send-keys -t call x
wait_for '^X$'
screen | grep -q '^x' && { echo "FAIL: the client echoed the key itself"; screen; exit 1; }
tmux -L "$tmux_socket" send-keys -t call BSpace
for _ in $(seq 50); do screen | grep -q '^X$' || break; sleep 0.1; done
screen | grep -q '^X$' && { echo "FAIL: Backspace did not erase"; screen; exit 1; }
tmux -L "$tmux_socket" send-keys -t call 6 Enter
wait_for '^Returning to the BBS'

negotiation=$(head -c 6 "$dir/from-door" | od -An -tx1 | tr -d ' \n')
[ "$negotiation" = fffb01fffb03 ] || { echo "FAIL: the door began with $negotiation"; exit 1; }
wait "$socat_pid" || true
echo "telnet: character mode, single echo, Backspace and answer 6 all as a caller expects"
