#!/bin/bash
# Builds the IFF fuzzer with clang++-14 and runs it for a bounded time.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# Exits 77 (reported as skipped) when clang++-14 is not installed.
set -euo pipefail
src=$1
work=$2
seconds=$3
cxx=clang++-14
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "skipped: $cxx is not installed (Debian packages clang-14, libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$work/corpus"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$src" "$src/tools/iff/iff.cpp" "$src/tests/iff/fuzz_iff.cpp" \
    "$src/picture/picture.cpp" "$src/video/unchained.cpp" "$src"/platform/host/*.cpp \
    -o "$work/fuzz_iff"
# Seeds: the stored logo and a few small forms of interest.
cp "$src/resources/logo.iff" "$work/corpus/seed-logo.iff"
cp "$src"/tests/iff/fuzz_seeds/* "$work/corpus/" 2>/dev/null || true
cd "$work"
./fuzz_iff -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=40000 \
    -dict="$src/tests/iff/fuzz.dict" -artifact_prefix="$work/" -print_final_stats=1 corpus
