#!/usr/bin/env bash
# What configure says of a machine that lacks something a part needs: one
# line naming the Debian package (or the option that leaves the part out),
# and no build tree that would build less; and that a build with the parts
# off asks for none of what they need.
#
# usage: configure_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# pkg-config's folder as this machine has it, less the .pc files of the
# named packages' (how a machine without them looks to pkg-config).
pc_without() {
  local dir=$work/pc-$1
  mkdir -p "$dir"
  local pc
  for pc in $(pkg-config --variable pc_path pkg-config | tr : ' '); do
    [ -d "$pc" ] || continue
    for f in "$pc"/*.pc; do
      [ -e "$f" ] || continue
      case " ${*:2} " in *" $(basename "$f" .pc) "*) continue ;; esac
      ln -sf "$f" "$dir/"
    done
  done
  echo "$dir"
}

# configure LABEL EXPECTED-LINE [ENV=VALUE ...] -- [CMAKE ARGS ...]
#   EXPECTED-LINE empty: configure must succeed.
configure() {
  local label=$1 expected=$2
  shift 2
  local -a env_args=()
  while [ "$1" != -- ]; do env_args+=("$1"); shift; done
  shift
  local out=$work/$label
  if env "${env_args[@]}" cmake -S "$src" -B "$out" -G Ninja -DBUILD_TESTING=OFF "$@" \
      >"$out.log" 2>"$out.err"; then
    [ -z "$expected" ] || { cat "$out.err" >&2; fail "$label: configure did not stop"; }
    return 0
  fi
  [ -n "$expected" ] || { cat "$out.err" >&2; fail "$label: configure stopped"; }
  # CMake frames the reason: "CMake Error at FILE:LINE (message):", the
  # reason (one line), then a blank line or the call stack.
  local reason
  reason=$(awk '/^CMake Error/ { getline; sub(/^ +/, ""); print
                                 getline; if ($0 != "" && $0 !~ /^Call Stack/) print "MORE: " $0; exit }' "$out.err")
  [ "$reason" = "$expected" ] ||
    { cat "$out.err" >&2; fail "$label: configure said \"$reason\", not \"$expected\""; }
  [ "$(grep -c '^CMake Error' "$out.err")" -eq 1 ] || { cat "$out.err" >&2; fail "$label: more than one error"; }
}

no_ffmpeg=$(pc_without ffmpeg libavcodec libavformat libavutil libswscale libwebp libwebpmux libwebpdemux)
no_jpeg=$(pc_without jpeg libjpeg)

configure web-without-clang \
  "INTRO_WEB=ON needs clang++-14 (Debian package clang-14): install it, or configure with -DINTRO_WEB=OFF" \
  -- -DINTRO_WASM_CXX=/nonexistent/clang++-14
configure web-without-node \
  "INTRO_WEB=ON needs node (Debian package nodejs): install it, or configure with -DINTRO_WEB=OFF" \
  -- -DINTRO_WEB_NODE=/nonexistent/node
configure video-without-ffmpeg \
  "INTRO_VIDEO=ON needs libavcodec (Debian package libavcodec-dev): install it, or configure with -DINTRO_VIDEO=OFF" \
  PKG_CONFIG_LIBDIR="$no_ffmpeg" -- -DINTRO_WEB=OFF
configure core-without-jpeg "the build needs libjpeg-turbo (Debian package libjpeg62-turbo-dev)" \
  PKG_CONFIG_LIBDIR="$no_jpeg" -- -DINTRO_WEB=OFF
configure web-without-dos \
  "INTRO_WEB=ON needs INTRO_DOS=ON (the maker page rewrites INTRO.EXE): configure with -DINTRO_WEB=OFF too" \
  -- -DINTRO_DOS=OFF

# The parts off: none of clang, node, FFmpeg or the wasm sources is asked
# for, and the summary says what is built.
configure parts-off "" PKG_CONFIG_LIBDIR="$no_ffmpeg" -- -DINTRO_WEB=OFF -DINTRO_VIDEO=OFF \
  -DINTRO_WINDOW=OFF -DINTRO_WASM_CXX=/nonexistent/clang++-14 -DINTRO_WEB_NODE=/nonexistent/node
grep -qx -- "-- Building: the core and its tests, INTRO.EXE, intro-make" "$work/parts-off.log" ||
  { cat "$work/parts-off.log" >&2; fail "parts-off: no summary of what it builds"; }
grep -qx -- "-- Left out: INTRO_WINDOW, INTRO_VIDEO, INTRO_WEB (OFF)" "$work/parts-off.log" ||
  fail "parts-off: the summary does not name the parts left out"
configure all-off "" PKG_CONFIG_LIBDIR="$no_ffmpeg" -- -DINTRO_DOS=OFF -DINTRO_WEB=OFF \
  -DINTRO_VIDEO=OFF -DINTRO_WINDOW=OFF -DBUILD_TESTING=ON
grep -qx -- "-- Building: the core and its tests" "$work/all-off.log" ||
  { cat "$work/all-off.log" >&2; fail "all-off: the summary names more than the core"; }
echo "each missing need stops configure with its one line; the parts off need none of it"
