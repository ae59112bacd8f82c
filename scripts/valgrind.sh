#!/usr/bin/env bash
# Runs the companion of the build in build/ under valgrind's memcheck: the CTest tests labelled
# valgrind (tests/memory/), render of the block and span algorithms at a few angles, render from
# a PNG file, and files it refuses, side by side. Fails on any invalid read or write, use of an
# uninitialised value or definite leak, and on a run that does not end as it must.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
[ -f build/CTestTestfile.cmake ] || { echo "valgrind: no build/: run scripts/build.sh first" >&2; exit 1; }
cmake --build build -j "$jobs" --target rotbench-cli png_seeds >/dev/null
ctest --test-dir build -L valgrind -j "$jobs" --no-tests=error --output-on-failure
