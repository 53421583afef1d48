#!/usr/bin/env bash
# What configure says of a machine that lacks something a part needs: one
# line naming the Debian package (or the option that leaves the part out),
# and no build tree that would build less; and that a build with the parts
# off asks for none of what they need: the core and the window need none of
# intro-make's libraries (giflib, libjpeg-turbo, libimagequant, minizip), nor
# dpkg-query, nor FFmpeg, clang or node.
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

# The programs on PATH less the named ones, as a folder of links, for PATH;
# configure is told to ignore PATH's own folders (CMAKE_IGNORE_PATH, which
# path_ignored gives), where CMake would look for them too.
path_without() {
  local dir=$work/bin-$1 d
  mkdir -p "$dir"
  local IFS=:
  for d in $PATH; do
    [ -d "$d" ] && ln -s -t "$dir" "$d"/* 2>/dev/null
  done
  unset IFS
  for d in "$@"; do rm -f "$dir/$d"; done
  echo "$dir"
}
path_ignored=${PATH//:/;}

# Giflib and libjpeg-turbo are found by CMake's modules rather than
# pkg-config: configure is told they are not there.
no_find_gif_jpeg=(-DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON)
ffmpeg_pcs=(libavcodec libavformat libavutil libswscale libwebp libwebpmux libwebpdemux)
maker_pcs=(imagequant minizip libjpeg)
no_ffmpeg=$(pc_without ffmpeg "${ffmpeg_pcs[@]}")
no_jpeg=$(pc_without jpeg libjpeg)
no_imagequant=$(pc_without imagequant imagequant)
no_minizip=$(pc_without minizip minizip)
no_zip_jpeg=$(pc_without zip-jpeg minizip libjpeg)
no_maker_ffmpeg=$(pc_without maker-ffmpeg "${maker_pcs[@]}" "${ffmpeg_pcs[@]}")
no_dpkg_query=$(path_without dpkg-query dpkg-query)

configure web-without-clang \
  "INTRO_WEB=ON needs clang++-14 (Debian package clang-14): install it, or configure with -DINTRO_WEB=OFF" \
  -- -DINTRO_WASM_CXX=/nonexistent/clang++-14
configure web-without-node \
  "INTRO_WEB=ON needs node (Debian package nodejs): install it, or configure with -DINTRO_WEB=OFF" \
  -- -DINTRO_WEB_NODE=/nonexistent/node
configure video-without-ffmpeg \
  "INTRO_VIDEO=ON needs libavcodec (Debian package libavcodec-dev): install it, or configure with -DINTRO_VIDEO=OFF" \
  PKG_CONFIG_LIBDIR="$no_ffmpeg" -- -DINTRO_WEB=OFF
# What intro-make (INTRO_DOS) alone needs; libimagequant the recorder too.
configure dos-without-jpeg \
  "INTRO_DOS=ON needs libjpeg-turbo (Debian package libjpeg62-turbo-dev): install it, or configure with -DINTRO_DOS=OFF" \
  PKG_CONFIG_LIBDIR="$no_jpeg" -- -DINTRO_WEB=OFF
configure dos-without-giflib \
  "INTRO_DOS=ON needs giflib (Debian package libgif-dev): install it, or configure with -DINTRO_DOS=OFF" \
  -- -DINTRO_WEB=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON
configure dos-without-minizip \
  "INTRO_DOS=ON needs minizip (Debian package libminizip-dev): install it, or configure with -DINTRO_DOS=OFF" \
  PKG_CONFIG_LIBDIR="$no_minizip" -- -DINTRO_WEB=OFF
configure dos-without-imagequant \
  "INTRO_DOS=ON needs libimagequant (Debian package libimagequant-dev): install it, or configure with -DINTRO_DOS=OFF" \
  PKG_CONFIG_LIBDIR="$no_imagequant" -- -DINTRO_WEB=OFF
configure video-without-imagequant \
  "INTRO_VIDEO=ON needs libimagequant (Debian package libimagequant-dev): install it, or configure with -DINTRO_VIDEO=OFF" \
  PKG_CONFIG_LIBDIR="$no_imagequant" -- -DINTRO_WEB=OFF -DINTRO_DOS=OFF
# (The simulated machine's own check: without dpkg-query the web part stops.)
configure web-without-dpkg-query \
  "INTRO_WEB=ON needs dpkg-query (Debian package dpkg): install it, or configure with -DINTRO_WEB=OFF" \
  PATH="$no_dpkg_query" -- "-DCMAKE_IGNORE_PATH=$path_ignored"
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

# The core and the window, with their tests and benchmarks, on a machine
# without intro-make's libraries, FFmpeg, dpkg-query, clang or node: nothing
# asks for them, and no target links them. A link to a library target a part
# left out stops the generation (CMAKE_LINK_LIBRARIES_ONLY_TARGETS for a
# name of this project's, CMake itself for an imported library's name).
only_targets=-DCMAKE_LINK_LIBRARIES_ONLY_TARGETS=ON
linked() {  # LABEL NAMES: the libraries of NAMES (a regex) that the generated build links
  { grep -oE -- "-l($2)\\b|lib($2)[a-z0-9_.-]*\\.(so|a)\\b" "$work/$1/build.ninja" || true; } |
    sort -u | tr '\n' ' '
}
no_libraries() {  # LABEL: the generated build links none of those libraries
  local named
  named=$(linked "$1" 'imagequant|minizip|gif|jpeg|avcodec|webp')
  [ -z "$named" ] || fail "$1: the build links $named"
  # (as it does link libpng, the way the grep would see them)
  [ -n "$(linked "$1" png)" ] || fail "$1: no libpng among the build's links: the check sees none"
}
configure window-and-core "" PKG_CONFIG_LIBDIR="$no_maker_ffmpeg" PATH="$no_dpkg_query" -- \
  "-DCMAKE_IGNORE_PATH=$path_ignored" "${no_find_gif_jpeg[@]}" $only_targets -DINTRO_DOS=OFF -DINTRO_VIDEO=OFF \
  -DINTRO_WEB=OFF -DBUILD_TESTING=ON -DINTRO_WASM_CXX=/nonexistent/clang++-14 \
  -DINTRO_WEB_NODE=/nonexistent/node
grep -qx -- "-- Building: the core and its tests, bbs-intro" "$work/window-and-core.log" ||
  { cat "$work/window-and-core.log" >&2; fail "window-and-core: the summary names more or less"; }
no_libraries window-and-core
# The recorder without intro-make: libimagequant (its GIFs) and FFmpeg, not
# the rest.
configure video-no-dos "" PKG_CONFIG_LIBDIR="$no_zip_jpeg" PATH="$no_dpkg_query" -- \
  "-DCMAKE_IGNORE_PATH=$path_ignored" "${no_find_gif_jpeg[@]}" $only_targets -DINTRO_DOS=OFF -DINTRO_WEB=OFF \
  -DINTRO_WINDOW=OFF -DBUILD_TESTING=ON
grep -qx -- "-- Building: the core and its tests, intro-record" "$work/video-no-dos.log" ||
  { cat "$work/video-no-dos.log" >&2; fail "video-no-dos: the summary names more or less"; }
[ -z "$(linked video-no-dos 'minizip|gif|jpeg')" ] ||
  fail "video-no-dos: the build links $(linked video-no-dos 'minizip|gif|jpeg')"
configure all-off "" PKG_CONFIG_LIBDIR="$no_maker_ffmpeg" PATH="$no_dpkg_query" -- \
  "-DCMAKE_IGNORE_PATH=$path_ignored" "${no_find_gif_jpeg[@]}" $only_targets -DINTRO_DOS=OFF -DINTRO_WEB=OFF \
  -DINTRO_VIDEO=OFF -DINTRO_WINDOW=OFF -DBUILD_TESTING=ON
grep -qx -- "-- Building: the core and its tests" "$work/all-off.log" ||
  { cat "$work/all-off.log" >&2; fail "all-off: the summary names more than the core"; }
no_libraries all-off
echo "each missing need stops configure with its one line; the parts off need none of it"
