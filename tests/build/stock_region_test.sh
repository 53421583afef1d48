#!/usr/bin/env bash
# intro-stock stores the core's resources without intro-make's library, and
# does to an IFF logo's panel entries what intro-make does, through the same
# panel ramp (lib/iff/panel_ramp.h) but a call of its own: a logo whose
# entries 56-63 are one colour (as a paint program leaves unused ones) gets
# the stock ramp, a logo with its own keeps them. Each logo, with the
# stock text, through `intro-stock region` and through `intro-make -o`: the
# stored picture must be the same bytes.
#
# usage: stock_region_test.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1
res=$2/resources
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The byte offset of the first TAG in FILE.
offset_of() { grep -obUa -m1 "$1" "$2" | head -n1 | cut -d: -f1; }

# The FORM that FILE holds, from its first "FORM", into OUT.
form_of() {
  local at size
  at=$(offset_of FORM "$1")
  size=$(od -An -tu1 -j $((at + 4)) -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  tail -c +$((at + 1)) "$1" | head -c $((size + 8)) >"$2"
}

# The picture of intro-stock's region source: its second array, as bytes.
region_picture() {
  awk '/stock_region = \{/ { on = 1; next } on && /^    \{/ { n++; next } on && /^    \},/ { if (n == 2) exit; next }
       on && n == 2 { gsub(/[ ,]+/, " "); print }' "$1" |
    tr -s ' ' '\n' | grep -v '^$' >"$2.numbers"
  # shellcheck disable=SC2059 # the octal escapes are the format
  printf "$(awk '{ printf "\\%03o", $1 }' "$2.numbers")" >"$2"
}

cp "$res/logo.iff" "$work/own.iff"
cp "$res/logo.iff" "$work/flat.iff"
cmap=$(offset_of CMAP "$work/flat.iff")
# The eight panel entries, each #102030.
printf '\x10\x20\x30%.0s' 1 2 3 4 5 6 7 8 |
  dd of="$work/flat.iff" bs=1 seek=$((cmap + 8 + 56 * 3)) conv=notrunc status=none

for logo in own flat; do
  "$bin/intro-iff" check "$work/$logo.iff" >/dev/null
  "$bin/intro-stock" region "$work/$logo.cpp" "$work/$logo.iff" "$res/font.txt" "$res/pages.txt" \
    "$res/exit_message.txt"
  region_picture "$work/$logo.cpp" "$work/$logo.stock"
  "$bin/intro-make" -o "$work/$logo.exe" --logo "$work/$logo.iff" --font "$res/font.txt" \
    --pages "$res/pages.txt" --message "$res/exit_message.txt" >/dev/null
  form_of "$work/$logo.exe" "$work/$logo.made"
  [ -s "$work/$logo.made" ] || fail "$logo: no picture in intro-make's EXE"
  cmp -s "$work/$logo.stock" "$work/$logo.made" ||
    fail "$logo.iff: intro-stock stores another picture than intro-make"
done
# (the flat one did get new entries: the check would see a difference)
cmp -s "$work/flat.stock" <(form_of "$work/flat.iff" /dev/stdout) &&
  fail "flat.iff: stored with its one-colour panel entries"
echo "intro-stock stores each logo's panel entries as intro-make does"
