#!/bin/bash
# Builds one libFuzzer target with clang++-14 and runs it for a bounded time.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS TARGET [LIBFUZZER_OPTION...]
# TARGET is iff, png, font, pages or message. Extra options go to libFuzzer
# (-jobs=N -workers=N for a long run on several cores). Exits 77 (reported
# as skipped) when clang++-14 is not installed.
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
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src")
io=("$src/tools/common/output_file.cpp" "$src/tools/common/text_source.cpp")
libs=()
seeds=()
dict=()
max_len=40000
case $target in
    iff)
        sources=("$src/tools/iff/iff.cpp" "$src/tests/iff/fuzz_iff.cpp" "$src/picture/picture.cpp"
                 "$src/video/unchained.cpp" "$src"/platform/host/*.cpp)
        seeds=("$src/resources/logo.iff" "$src"/tests/iff/fuzz_seeds/*)
        dict=(-dict="$src/tests/iff/fuzz.dict")
        ;;
    png)
        sources=("$src/tools/iff/iff.cpp" "$src/tools/iff/png_io.cpp" "${io[@]}"
                 "$src/tests/iff/fuzz_png.cpp")
        libs=(-lpng)
        flags+=(-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
        seeds=("$src/resources/logo.png" "$src"/tests/iff/fuzz_seeds_png/*)
        dict=(-dict="$src/tests/iff/fuzz_png.dict")
        max_len=70000
        ;;
    font | pages | message)
        sources=("$src/tools/textconv/textconv.cpp" "$src/tools/embed/dos_text.cpp" "${io[@]}"
                 "$src/tests/textconv/fuzz_text.cpp")
        flags+=(-I"$src/tools/textconv" "-DFUZZ_${target^^}"
                "-DSTOCK_FONT=\"$src/resources/font.txt\"")
        case $target in
            font) seeds=("$src/resources/font.txt") ;;
            pages) seeds=("$src/resources/pages.txt") ;;
            message) seeds=("$src/resources/exit_message.txt") ;;
        esac
        dict=(-dict="$src/tests/textconv/fuzz_$target.dict")
        max_len=20000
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
"./fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    "${dict[@]}" -artifact_prefix="$work/$target-" -print_final_stats=1 "$@" "corpus-$target"
