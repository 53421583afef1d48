#!/bin/bash
# Builds the IFF fuzzer with clang++-14 and runs it for a bounded time.
# usage: run_fuzz.sh SOURCE_DIR WORK_DIR SECONDS
# The other readers' fuzzers run through tests/support/run_fuzz.sh directly.
exec bash "$1/tests/support/run_fuzz.sh" "$1" "$2" "$3" iff
