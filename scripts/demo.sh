#!/usr/bin/env bash
# Builds Brellix, lays out a ready door directory under demo/ and starts a call.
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
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
mode=${1:-call}
case "$mode" in
  call) need_packages "${BUILD_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" ;;
  local) need_packages "${BUILD_PACKAGES[@]}" ;;
  *) echo "usage: scripts/demo.sh [local]" >&2; exit 2 ;;
esac

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
root=$PWD/demo
door=$root/door
rm -rf "$root"
cmake --install build --prefix "$door" >/dev/null
cp "$door"/examples/PAGE.DAT "$door"/examples/CONFIG.DAT "$door"/examples/DOOR.SYS "$door"/

if [ "$mode" = local ]; then
  # The caller sits at the BBS machine: port "COM0:" in the drop file's first line.
  sed -i '1s/.*/COM0:\r/' "$door"/DOOR.SYS
  cd "$door"
  exec ./calldoor
fi

# The caller's modem line: a pseudo-terminal pair, one end linked as the door's COM1, the
# other end opened by picocom in the caller's pane. socat runs in that pane, so the line lives
# as long as the demo does.
line="socat pty,raw,echo=0,link='$door/COM1' pty,raw,echo=0,link='$root/caller-line' & s=\$!"
wait_line="for i in \$(seq 50); do [ -e '$root/caller-line' ] && break; sleep 0.1; done"
caller="$line; $wait_line; picocom -q -b 19200 '$root/caller-line'; echo 'caller hung up';"
caller="$caller kill \$s; sleep 2"
calldoor="sleep 1; cd '$door' && ./calldoor; e=\$?; echo; echo \"door ended (status \$e); press Enter\"; read"

# One demo per user and checkout: a second person (or a second checkout) gets a session of its
# own; running the demo again in the same checkout replaces that checkout's demo, whose demo/
# it shares.
user=$(id -un)
name=brellix-demo-$(printf '%s' "$user" | tr -c 'A-Za-z0-9_-' '_')-$(printf '%s' "$root" | cksum | cut -c1-6)
if [ -n "${TMUX:-}" ]; then
  # Already inside tmux (common over SSH): a session inside a session is refused, so the demo
  # opens in a new window of this one.
  tmux kill-window -t "$name" 2>/dev/null || true
  pane=$(tmux new-window -P -F '#{pane_id}' -n "$name" "$caller")
  tmux split-window -h -b -t "$pane" "$calldoor"
  tmux select-pane -t "$pane"
  echo "The demo runs in the new tmux window '$name' (Ctrl-B w lists the windows)."
  exit 0
fi

tmux kill-session -t "$name" 2>/dev/null || true
pane=$(tmux new-session -d -P -F '#{pane_id}' -s "$name" -x 200 -y 50 "$caller")
tmux split-window -h -b -t "$pane" "$calldoor"
tmux select-pane -t "$pane"
if [ -t 1 ]; then
  tmux attach -t "$name"
else
  echo "tmux session '$name' is running; attach with: tmux attach -t $name"
fi
