#!/usr/bin/env bash
# The window against its presentation floor: under one private Xvfb, the
# intro's window and window-floor (one fixed 640 x 480 picture presented at
# the same 70.086 frames a second through the same software path) run for a
# while; their processor time (user + system, start-up included) and the
# ratio are printed. Xvfb's own time, the same for both, is left out.
#
#   bench/window_floor.sh [BUILD_DIR] [SECONDS]      (defaults: build, 10)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
intro=$build/bin/bbs-intro
floor=$build/bench/window_floor
for program in "$intro" "$floor"; do
  if [ ! -x "$program" ]; then
    echo "window_floor.sh: $program is not built (scripts/build $build)" >&2
    exit 2
  fi
done
command -v Xvfb >/dev/null || { echo "window_floor.sh: Xvfb is not installed (package xvfb)" >&2; exit 2; }

# A display number of our own: Xvfb picks a free one and writes it out.
work=$(mktemp -d)
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 150); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "window_floor.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
unset WAYLAND_DISPLAY

# Both run side by side, so that whatever else the machine does weighs on
# them alike. Their processor time is read from /proc just before SIGTERM
# ends them: start-up included, the exit (text mode, credits) left out.
ticks=$(getconf CLK_TCK)
"$intro" >/dev/null 2>&1 &
window_pid=$!
"$floor" >/dev/null 2>&1 &
floor_pid=$!
sleep "$seconds"

# utime and stime: fields 14 and 15 of /proc/PID/stat, counted from the
# program's name, which is in brackets and may hold spaces.
cpu_seconds() {
  local fields
  read -r -a fields < <(sed 's/^.*) //' "/proc/$1/stat")
  awk -v u="${fields[11]}" -v s="${fields[12]}" -v t="$ticks" 'BEGIN { printf "%.2f", (u + s) / t }'
}
window_cpu=$(cpu_seconds "$window_pid")
floor_cpu=$(cpu_seconds "$floor_pid")
kill -TERM "$window_pid" "$floor_pid"
wait "$window_pid" "$floor_pid" || true

echo "window: ${window_cpu} s of processor time in ${seconds} s"
echo "floor:  ${floor_cpu} s of processor time in ${seconds} s"
awk -v w="$window_cpu" -v f="$floor_cpu" 'BEGIN { printf "ratio:  %.2f\n", w / f }'
