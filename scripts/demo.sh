#!/usr/bin/env bash
# Builds the programs a call needs, lays out a ready door directory under demo/ and starts a
# call.
#
#   scripts/demo.sh         the door's local screen and a caller's terminal (picocom on the other
#                           end of a pseudo-terminal pair) side by side in tmux
#   scripts/demo.sh local   the door alone in local mode ("COM0:") in this terminal
#
# In the caller's pane type 1-6 or A and Enter; in the door's pane you are the SysOp: type A and
# Enter to chat, EXIT and Enter to end the chat. Leave picocom with Ctrl-A Ctrl-X, tmux with
# Ctrl-B d. Run from inside tmux, the demo opens in a new window of that tmux instead. The
# session (or window) is named brellix-demo-USER-N, N telling checkouts apart, so two people's
# demos on one machine do not collide.
#
# Only calldoor, BELLUP, BELLDOWN and the tune programs are built (the tests and the web console
# are built by scripts/test.sh). BRELLIX_DEMO_PROGRAMS=BUILD_DIR takes them from that build tree
# as they are, without building; BRELLIX_DEMO_DIR=DIR lays the demo out in DIR instead of demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
mode=${1:-call}
build=${BRELLIX_DEMO_PROGRAMS:-}
packages=()
[ -z "$build" ] && packages+=("${BUILD_PACKAGES[@]}")
case "$mode" in
  call) packages+=("${DEMO_PACKAGES[@]}") ;;
  local) ;;
  *) echo "usage: scripts/demo.sh [local]" >&2; exit 2 ;;
esac
[ ${#packages[@]} -eq 0 ] || need_packages "${packages[@]}"

if [ -z "$build" ]; then
  build=$PWD/build
  echo "== configuring the build in build/"
  if ! configure_output=$(cmake --preset default 2>&1); then
    echo "$configure_output" >&2
    exit 1
  fi
  echo "== building calldoor, BELLUP, BELLDOWN and the tune programs"
  cmake --build --preset default -j "$(nproc)" --target calldoor BELLUP BELLDOWN tune_programs
fi
root=${BRELLIX_DEMO_DIR:-$PWD/demo}
door=$root/door
rm -rf "$root"
mkdir -p "$door"
cp "$build"/door/calldoor "$build"/pageswitch/BELLUP "$build"/pageswitch/BELLDOWN \
  "$build"/tunes/SONG?.EXE "$door"/
cp examples/PAGE.DAT examples/CONFIG.DAT examples/DOOR.SYS "$door"/
echo "== the door directory is $door"

if [ "$mode" = local ]; then
  # The caller sits at the BBS machine: port "COM0:" in the drop file's first line.
  sed -i '1s/.*/COM0:\r/' "$door"/DOOR.SYS
  echo "Answer 6 and Enter to leave the door."
  cd "$door"
  exec ./calldoor
fi

# The caller's modem line: a pseudo-terminal pair, one end linked as the door's COM1, the
# other end opened by picocom in the caller's pane. socat runs in that pane, so the line lives
# as long as the demo does.
line="socat pty,raw,echo=0,link='$door/COM1' pty,raw,echo=0,link='$root/caller-line' & s=\$!"
wait_line="for i in \$(seq 50); do [ -e '$root/caller-line' ] && break; sleep 0.1; done"
caller="$line; $wait_line; echo 'The caller: answer 1-6 or A and Enter; Ctrl-A Ctrl-X hangs up.';"
caller="$caller picocom -q -b 19200 '$root/caller-line'; echo 'caller hung up';"
caller="$caller kill \$s; sleep 2"
calldoor="sleep 1; cd '$door' && ./calldoor; e=\$?; echo; echo \"door ended (status \$e); press Enter\"; read"

# One demo per user and checkout: a second person (or a second checkout) gets a session of its
# own; running the demo again in the same checkout replaces that checkout's demo, whose demo/
# it shares.
user=$(id -un)
name=brellix-demo-$(printf '%s' "$user" | tr -c 'A-Za-z0-9_-' '_')-$(printf '%s' "$root" | cksum | cut -c1-6)
leave="How to leave: answer 6 and Enter in the caller's pane (right) ends the call, then Ctrl-A
Ctrl-X there hangs up and the demo closes."
if [ -n "${TMUX:-}" ]; then
  # Already inside tmux (common over SSH): a session inside a session is refused, so the demo
  # opens in a new window of this one.
  tmux kill-window -t "$name" 2>/dev/null || true
  pane=$(tmux new-window -P -F '#{pane_id}' -n "$name" "$caller")
  tmux split-window -h -b -t "$pane" "$calldoor"
  tmux select-pane -t "$pane"
  echo "The demo runs in the new tmux window '$name' (Ctrl-B w lists the windows)."
  echo "$leave"
  echo "At any moment, tmux kill-window -t $name ends the demo."
  exit 0
fi

tmux kill-session -t "$name" 2>/dev/null || true
pane=$(tmux new-session -d -P -F '#{pane_id}' -s "$name" -x 200 -y 50 "$caller")
tmux split-window -h -b -t "$pane" "$calldoor"
tmux select-pane -t "$pane"
# The way out stays on screen: tmux's status line.
tmux set-option -t "$name" status-right-length 100 >/dev/null
tmux set-option -t "$name" status-right \
  "caller: 6 Enter, then Ctrl-A Ctrl-X | Ctrl-B d: detach " >/dev/null
echo "$leave"
echo "At any moment, Ctrl-B d detaches from tmux (tmux attach -t $name comes back) and"
echo "tmux kill-session -t $name ends the demo."
if [ -t 1 ]; then
  tmux attach -t "$name"
  if tmux has-session -t "$name" 2>/dev/null; then
    echo "The demo still runs: tmux attach -t $name returns to it, tmux kill-session -t $name ends it."
  else
    echo "The demo has ended."
  fi
else
  echo "tmux session '$name' is running; attach with: tmux attach -t $name"
fi
