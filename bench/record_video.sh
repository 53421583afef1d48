#!/usr/bin/env bash
# intro-record --video against the pipe it replaces, and the README's
# animated picture.
#
#   bench/record_video.sh [BUILD_DIR] [RUNS]
#
# 1. The default-length MP4 at 1440 x 1080: processor time (user + system,
#    every thread and child) and wall time of
#      intro-record --video out.mp4
#    and of the pipe the README used to give,
#      intro-record --frames N --raw | ffmpeg -f rawvideo ... \
#        -vf scale=1440:1080:flags=neighbor -c:v libx264 -preset superfast
#    (x264's preset and its default quality in both), taken in turns, RUNS
#    times each (3 by default): the least and the median of each, the
#    ratio of the medians, how much faster than real time intro-record is,
#    its peak memory, and the two files' sizes. The machine's other work
#    shows in every figure: measure when it is quiet, and repeat.
# 2. The README's picture (320 x 240, 7 s) as animated GIF and WebP: bytes
#    and encode time.
# The ffmpeg program is used here only; scripts/install-deps installs it.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
record=$build/bin/intro-record
[ -x "$record" ] || { echo "bench/record_video.sh: $record: not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench/record_video.sh: no ffmpeg program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The default length, as intro-record's --help gives it, and the VGA's rate.
frames=$("$record" --help | sed -n 's/.*default length is \([0-9]*\) frames.*/\1/p')
[ -n "$frames" ] || { echo "bench/record_video.sh: no default length in --help" >&2; exit 1; }
rate=125875/1796
seconds=$(awk -v n="$frames" 'BEGIN { printf "%.3f", n * 1796 / 125875 }')

measure() {  # NAME COMMAND...: appends "cpu wall peak-KB" to $work/NAME
  local name=$1
  shift
  /usr/bin/time -f "%U %S %e %M" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' "$work/time" >>"$work/$name"
}
pipe() {
  "$record" --frames "$frames" --raw 2>/dev/null |
    ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 320x400 -r "$rate" -i - \
      -vf scale=1440:1080:flags=neighbor -pix_fmt yuv420p -c:v libx264 -preset superfast \
      "$work/pipe.mp4"
}
export -f pipe
export record frames rate work

echo "Default length: $frames frames, $seconds s of video, 1440 x 1080, x264 preset superfast"
for _ in $(seq "$runs"); do
  measure video "$record" --video "$work/video.mp4"
  measure pipe bash -c pipe
done
median() {  # FILE COLUMN
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
least() {  # FILE COLUMN
  sort -n -k"$2" "$1" | awk -v c="$2" 'NR == 1 { print $c }'
}
for name in video pipe; do
  printf '  %-6s processor %6s s (least %6s)  wall %6s s (least %6s)   (runs: %s)\n' "$name" \
    "$(median "$work/$name" 1)" "$(least "$work/$name" 1)" "$(median "$work/$name" 2)" \
    "$(least "$work/$name" 2)" "$(awk '{ printf "%s/%s ", $1, $2 }' "$work/$name")"
done
awk -v v="$(median "$work/video" 1)" -v p="$(median "$work/pipe" 1)" \
  -v w="$(median "$work/video" 2)" -v s="$seconds" 'BEGIN {
    printf "  processor time, intro-record / pipe: %.2fx (goal: at most 1.0x)\n", v / p
    printf "  intro-record: %.1fx faster than real time (goal: at least 10x)\n", s / w
  }'
printf '  intro-record peak memory: %s MB\n' "$(($(median "$work/video" 3) / 1024))"
printf '  sizes: intro-record %s bytes, pipe %s bytes\n' \
  "$(stat -c %s "$work/video.mp4")" "$(stat -c %s "$work/pipe.mp4")"

echo "The README's picture: 320 x 240, 7 s"
for format in gif webp; do
  /usr/bin/time -f "%e %U %S" -o "$work/time" \
    "$record" --video "$work/readme.$format" --size 320x240 --seconds 7 >/dev/null
  printf '  %-4s %9s bytes  encode %s s wall, %s s processor\n' "$format" \
    "$(stat -c %s "$work/readme.$format")" "$(awk '{ print $1 }' "$work/time")" \
    "$(awk '{ printf "%.2f", $2 + $3 }' "$work/time")"
done
