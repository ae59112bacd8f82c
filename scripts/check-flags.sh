#!/usr/bin/env bash
# Builds the engine with extra compiler flags (default: -march=native, which brings FMA) in a
# build directory of its own and holds it to the same outputs: the tests labelled exactness (the
# model comparisons at every angle on the plain engine and every kernel set's own kernels, the
# reference hashes and verify; the pool's thread counts, which flags do not change, are left to the
# main build). Rounding is pinned by the project's own options, which come after these on the
# command line.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
flags="${1:--march=native}"
dir="build-flags"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DROTBENCH_SWEEP=flags > /dev/null
cmake --build "$dir" -j "$jobs" --target rotbench-cli model_tests tuned_kernel_tests png_seeds
echo "== engine built with: $flags"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --no-tests=error -L exactness
