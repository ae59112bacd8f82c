#!/usr/bin/env bash
# Builds the engine with extra compiler flags (default: -march=native, which brings FMA) in a
# build directory of its own and holds it to the same outputs: the library's tests labelled
# exactness (the model comparisons at every angle on both engines and every kernel set's own
# kernels, the tables and the reference hashes). The pool's thread counts, which flags do not
# change, are left to the main build, and so are the companion's verify tests: what verify checks
# of the outputs, the model comparisons hold at every angle here, and its other runs are the
# pool's. Rounding is pinned by the project's own options, which come after these on the command
# line.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
flags="${1:--march=native}"
dir="build-flags"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DROTBENCH_SWEEP=flags > /dev/null
cmake --build "$dir" -j "$jobs" --target model_tests tuned_kernel_tests
echo "== engine built with: $flags"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --no-tests=error -L exactness -E '^cli_'
