#!/bin/bash
# Builds one libFuzzer target with clang++-14 and runs it for a bounded time.
# usage: run.sh SOURCE_DIR WORK_DIR SECONDS TARGET [SEED_EXE] [LIBFUZZER_OPTION...]
# TARGET is iff, png, logo_png, logo_gif, logo_jpeg, font, pages, message or
# exe (which takes the built INTRO.EXE as its seed). The logo_ targets are
# one reader, the logo's (every picture format), with each format's seeds
# and dictionary. Extra options go to libFuzzer (-jobs=N -workers=N
# for a long run on several cores). Exits 77 (reported as skipped) when
# clang++-14 is not installed.
set -euo pipefail
src=$1
work=$2
seconds=$3
target=$4
shift 4
cxx=clang++-14
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "skipped: $cxx is not installed (Debian packages clang-14, libclang-rt-14-dev)"
    exit 77
fi
here=$src/tests/fuzz
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src")
io=("$src/lib/io/output_file.cpp" "$src/lib/io/program.cpp")
core=("$src"/intro/*.cpp "$src"/video/*.cpp "$src"/picture/*.cpp "$src"/panel/*.cpp
      "$src/resources/table.cpp")
model=("$src"/platform/model/*.cpp)
libs=()
seeds=()
max_len=40000
timeout=10
case $target in
    iff)
        sources=("$src/lib/iff/iff.cpp" "$here/iff.cpp" "$src/picture/picture.cpp"
                 "$src/video/unchained.cpp" "${model[@]}")
        seeds=("$src/resources/logo.iff" "$here"/seeds/iff/*)
        ;;
    png)
        sources=("$src/lib/iff/iff.cpp" "$src/lib/png/png_io.cpp" "${io[@]}" "$here/png.cpp")
        libs=(-lpng -lz)
        flags+=(-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
        seeds=("$src/resources/logo.png" "$here"/seeds/png/*)
        max_len=70000
        ;;
    logo_png | logo_gif | logo_jpeg)
        sources=("$src/lib/iff/iff.cpp" "$src/lib/iff/panel_ramp.cpp" "$src/lib/png/png_io.cpp"
                 "$src/lib/gif/read.cpp" "$src"/lib/decode/*.cpp "$src/lib/maker/logo.cpp"
                 "$src/lib/maker/scale.cpp" "$src/lib/exe/exe.cpp" "$src/lib/mz/mz.cpp"
                 "$src/resources/table.cpp" "$here/picture.cpp")
        libs=(-lpng -lz -lgif -ljpeg -limagequant)
        flags+=(-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
        case $target in
            logo_png) seeds=("$src/resources/logo.png" "$here"/seeds/png/*) ;;
            logo_gif) seeds=("$here"/seeds/gif/*) ;;
            logo_jpeg) seeds=("$here"/seeds/jpeg/*) ;;
        esac
        max_len=70000
        ;;
    font | pages | message)
        sources=("$src/lib/text/textconv.cpp" "$src/lib/text/dos_text.cpp"
                 "$src/lib/text/text_source.cpp"
                 "$here/text.cpp")
        flags+=("-DFUZZ_${target^^}" "-DSTOCK_FONT=\"$src/resources/font.txt\"")
        case $target in
            font) seeds=("$src/resources/font.txt") ;;
            pages) seeds=("$src/resources/pages.txt") ;;
            message) seeds=("$src/resources/exit_message.txt") ;;
        esac
        max_len=20000
        ;;
    exe)
        # Each accepted input is played through a full typewriter pass.
        sources=("$here/exe.cpp" "${core[@]}" "${model[@]}")
        seeds=("$1")
        shift
        max_len=70000
        timeout=20
        ;;
    *)
        echo "unknown fuzz target '$target'" >&2
        exit 2
        ;;
esac
mkdir -p "$work/corpus-$target"
"$cxx" "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$work/fuzz_$target"
for seed in "${seeds[@]}"; do
    [ -f "$seed" ] && cp "$seed" "$work/corpus-$target/seed-$(basename "$seed")"
done
cd "$work"
"./fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -max_len="$max_len" -dict="$here/dict/$target.dict" -artifact_prefix="$work/$target-" \
    -print_final_stats=1 "$@" "corpus-$target"
