#!/usr/bin/env bash
# The README's pictures of intro-term: the intro in tmux at 80 x 25 in each
# colour mode, captured at the same moment of its first page, rendered by
# ansilove into docs/terminal-16.png, docs/terminal-256.png and
# docs/terminal-24bit.png.
#
#   bench/terminal_shots.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-4.6}
work=$(mktemp -d)
socket=intro-term-shots-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
for mode in 16 256 24bit; do
  tmux -L "$socket" -f /dev/null new-session -d -s "shot$mode" -x 80 -y 25 \
    "$build/bin/intro-term --colours $mode; sleep 30"
done
sleep "$seconds"
for mode in 16 256 24bit; do
  tmux -L "$socket" capture-pane -e -p -t "shot$mode" >"$work/$mode.txt"
done
for mode in 16 256 24bit; do
  "$build/bench/terminal_shot" 80 25 <"$work/$mode.txt" >"$work/$mode.ans"
  ansilove -c 80 -o "docs/terminal-$mode.png" "$work/$mode.ans" >/dev/null
  echo "docs/terminal-$mode.png"
done
