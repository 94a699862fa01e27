#!/usr/bin/env bash
# scripts/demo.sh as a new SysOp runs it, on the programs this tree built: the door's local
# screen and the caller's terminal side by side in tmux, both at the menu; the caller answers 6,
# the door ends with status 0, the caller hangs up with picocom's Ctrl-A Ctrl-X, and the demo is
# gone, nothing of it left running.
#   demo_test.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) when tmux, picocom or socat is missing.
set -euo pipefail
source_dir=$1
build_dir=$2
for tool in tmux picocom socat; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
# A tmux server of the test's own: nothing of a SysOp's tmux is touched.
export TMUX_TMPDIR=$scratch/tmux
mkdir "$TMUX_TMPDIR"
unset TMUX
cleanup() {
  tmux kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

output=$(BRELLIX_DEMO_PROGRAMS=$build_dir BRELLIX_DEMO_DIR=$scratch/demo \
  "$source_dir/scripts/demo.sh" </dev/null)
echo "$output"
grep -q '^How to leave:' <<<"$output" || { echo "FAIL: the demo does not say how to leave"; exit 1; }
session=$(sed -n "s/^tmux session '\([^']*\)' is running.*/\1/p" <<<"$output")
[ -n "$session" ] || { echo "FAIL: no session named"; exit 1; }

# The panes by their place: the door's on the left, the caller's on the right.
door_pane=$(tmux list-panes -t "$session" -F '#{pane_left} #{pane_id}' | sort -n | sed -n '1s/.* //p')
caller_pane=$(tmux list-panes -t "$session" -F '#{pane_left} #{pane_id}' | sort -n | sed -n '2s/.* //p')
[ -n "$door_pane" ] && [ -n "$caller_pane" ] || { echo "FAIL: not two panes"; exit 1; }
pane() { tmux capture-pane -p -t "$1"; }
# Waits until pane $1 shows a line matching $2 (extended regex), at most 10 s.
wait_for() {
  for _ in $(seq 100); do
    pane "$1" | grep -Eq "$2" && return 0
    sleep 0.1
  done
  echo "FAIL: pane $1 never showed /$2/:"; pane "$1"; exit 1
}

wait_for "$door_pane" "^SYSOP: PRESS 'A' AND \(ENTER\) TO ENTER CHAT MODE!"
wait_for "$caller_pane" '^Please enter selection from 1 to 6 then press \(ENTER\)'
wait_for "$door_pane" '^  1 = William Tell Overture'
wait_for "$caller_pane" '^  1 = William Tell Overture'
sleep 0.2
tmux send-keys -t "$caller_pane" 6
sleep 0.2
tmux send-keys -t "$caller_pane" Enter
wait_for "$door_pane" '^door ended \(status 0\); press Enter'
tmux send-keys -t "$door_pane" Enter
tmux send-keys -t "$caller_pane" C-a C-x
for _ in $(seq 100); do
  tmux has-session -t "$session" 2>/dev/null || break
  sleep 0.1
done
tmux has-session -t "$session" 2>/dev/null && { echo "FAIL: the demo did not close"; exit 1; }
if pgrep -f "$scratch/demo" >/dev/null; then
  echo "FAIL: left running:"; pgrep -af "$scratch/demo"; exit 1
fi
echo "demo: both panes at the menu, answer 6 ended the door with status 0, the demo closed"
