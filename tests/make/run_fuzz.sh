#!/bin/bash
# Builds the EXE reader's fuzzer with clang++-14 and runs it for a bounded time.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS SEED_EXE
# Exits 77 (reported as skipped) when clang++-14 is not installed.
set -euo pipefail
src=$1
work=$2
seconds=$3
seed=$4
cxx=clang++-14
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "skipped: $cxx is not installed (Debian packages clang-14, libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$work/corpus"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$src" "$src/tests/make/fuzz_exe.cpp" "$src/resources/table.cpp" \
    "$src"/intro/*.cpp "$src"/video/*.cpp "$src"/picture/*.cpp "$src"/panel/*.cpp \
    "$src"/platform/host/*.cpp \
    -o "$work/fuzz_exe"
# Seed: the built INTRO.EXE, whose table the mutations damage.
cp "$seed" "$work/corpus/seed-INTRO.EXE"
cd "$work"
./fuzz_exe -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=70000 \
    -dict="$src/tests/make/fuzz.dict" -artifact_prefix="$work/" -print_final_stats=1 corpus
