#!/usr/bin/env bash
# intro-record's animated GIFs against what Debian's gifsicle -O3 makes of
# them (every frame and delay the same), and the memory a long WebP and GIF
# take.
#
#   bench/gif_size.sh [BUILD_DIR] [--long]
#
# 1. Bytes of
#      intro-record --video r.gif --size 320x240 --seconds 7   (the README's)
#      intro-record --video n.gif --size native --seconds 7
#      intro-record --video d.gif                              (the default)
#    and of gifsicle -O3 of each; the ratio (goal: at most 1.0x); the
#    seconds intro-record took (a frame's candidates run on threads).
# 2. With --long: the maximum resident set size (/usr/bin/time) of a
#    20,000-frame WebP and GIF at 320 x 240, which must not grow with length.
# gifsicle is used here only; scripts/install-deps installs it.
set -euo pipefail
build=${1:-build}
long=${2:-}
record=$build/bin/intro-record
[ -x "$record" ] || { echo "bench/gif_size.sh: $record: not built" >&2; exit 1; }
command -v gifsicle >/dev/null || { echo "bench/gif_size.sh: no gifsicle program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "GIF bytes, intro-record against gifsicle -O3 of it"
ratio_over=0
size() {  # NAME ARGS...
  local name=$1
  shift
  /usr/bin/time -f "%e" -o "$work/time" "$record" --video "$work/$name.gif" "$@" >/dev/null
  gifsicle -O3 "$work/$name.gif" -o "$work/$name.o3.gif" 2>/dev/null
  local ours theirs
  ours=$(stat -c %s "$work/$name.gif")
  theirs=$(stat -c %s "$work/$name.o3.gif")
  awk -v n="$name" -v a="$*" -v o="$ours" -v t="$theirs" -v s="$(cat "$work/time")" 'BEGIN {
    printf "  %-8s %-28s %10d bytes  gifsicle -O3 %10d  %.4fx  (%s s)\n", n, a, o, t, o / t, s }'
  [ "$ours" -le "$theirs" ] || ratio_over=1
}
size readme --size 320x240 --seconds 7
size native --size native --seconds 7
size default
[ "$ratio_over" = 0 ] && echo "  every one at most 1.0x" || echo "  NOT every one at most 1.0x"

if [ "$long" = --long ]; then
  echo "Memory of 20,000 frames at 320 x 240 (maximum resident set size)"
  for format in webp gif; do
    /usr/bin/time -f "%M %e" -o "$work/time" \
      "$record" --video "$work/long.$format" --size 320x240 --frames 20000 >/dev/null
    awk -v f="$format" -v b="$(stat -c %s "$work/long.$format")" '{
      printf "  %-4s %7.1f MB  %6.1f s  %d bytes\n", f, $1 / 1024, $2, b }' "$work/time"
  done
fi
